#pragma once
// A face-and-edge (half-edge) mesh: faces of three or four sides joined along their shared edges,
// built from an indexed triangle mesh and turned back into one. It answers neighbour questions (the
// faces and vertices around a vertex, the faces on either side of an edge, the boundary), pairs
// triangles into quads, smooths by vertex averaging and subdivides one level at a time
// (Catmull-Clark). Content uses it at load time to round off coarse primitives (MeshFilter's
// `smooth`, see mesh.h); nothing here runs per frame.
//
// Storage: face f owns the half-edge slots 4f .. 4f+3 and uses the first sides(f) of them, so a
// half-edge's face, next and previous half-edge are arithmetic; each used slot stores the vertex it
// starts from and its twin (the opposite half-edge of the neighbouring face, or kNone on a boundary).
// Faces keep the winding of the triangles they came from, so a closed mesh built from the engine's
// primitives stays counter-clockwise seen from outside (mesh.h).
//
// Vertex indices are those of the triangle mesh, unused ones included: a round trip keeps every
// position at its index. Vertices are only ever joined by index; WeldVertices joins the duplicated
// vertices of a primitive's seams and hard edges first.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "platform/mesh/mesh.h"
#include "platform/scene/math.h"

namespace av {

namespace detail {
// Leaves the elements a resize adds default-initialised (numbers and vectors: unset), for buffers
// that are written in full right after they grow.
template <class T>
struct DefaultInitAllocator : std::allocator<T> {
  using std::allocator<T>::allocator;
  template <class U>
  struct rebind {
    using other = DefaultInitAllocator<U>;
  };
  template <class U, class... Args>
  void construct(U* p, Args&&... args) {
    if constexpr (sizeof...(Args) == 0)
      ::new (static_cast<void*>(p)) U;
    else
      ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
};
template <class T>
using Buffer = std::vector<T, DefaultInitAllocator<T>>;
}  // namespace detail

// Why a triangle mesh could not become a face-and-edge mesh. `triangle()` is the first offending
// triangle (its index in the index array divided by 3), or FaceMesh::kNone when no one triangle is to
// blame; `vertex()` the vertex concerned, when there is one.
class FaceMeshError : public std::runtime_error {
 public:
  enum class Kind {
    IndexCount,           // the index array's length is not a multiple of three
    IndexOutOfRange,      // a triangle names a vertex past the end of the positions
    BadPosition,          // a vertex a triangle uses is not a finite point
    DegenerateTriangle,   // a triangle repeats a vertex or has no area
    NonManifoldEdge,      // an edge is shared by more than two faces
    InconsistentWinding,  // two faces run along their shared edge the same way
    NonManifoldVertex,    // the faces around a vertex form more than one fan
  };
  FaceMeshError(Kind kind, std::uint32_t triangle, std::uint32_t vertex, const std::string& message);
  Kind kind() const { return kind_; }
  std::uint32_t triangle() const { return triangle_; }
  std::uint32_t vertex() const { return vertex_; }

 private:
  Kind kind_;
  std::uint32_t triangle_, vertex_;
};

class FaceMesh {
 public:
  static constexpr std::uint32_t kNone = 0xFFFFFFFFu;

  FaceMesh() = default;
  // Builds from triangles (three indices each, wound as mesh.h says). Throws FaceMeshError on bad
  // input; nothing is built then.
  static FaceMesh FromTriangles(std::span<const Vec3> positions, std::span<const std::uint32_t> indices);
  static FaceMesh FromTriangles(const MeshData& mesh) { return FromTriangles(mesh.positions, mesh.indices); }
  // The same into this mesh, reusing its storage. On error this mesh is left empty: never half-built.
  void Build(std::span<const Vec3> positions, std::span<const std::uint32_t> indices);
  void Clear();

  // Back to triangles: every vertex at its index, each triangle as it came in, each quad split along
  // its first diagonal (corner 0 to corner 2: a paired quad gives back its two triangles), smooth
  // normals (area-weighted, pointing out of the winding's front side). `out`'s buffers are reused;
  // its uvs are left empty.
  void ToTriangles(MeshData& out) const;
  MeshData ToTriangles() const;

  // ---- sizes and elements
  std::size_t vertexCount() const { return positions_.size(); }
  std::size_t faceCount() const { return sides_.size(); }
  std::size_t edgeCount() const { return edges_; }
  std::size_t triangleCount() const;  // faces of three sides
  std::size_t quadCount() const { return faceCount() - triangleCount(); }

  std::span<const Vec3> positions() const { return positions_; }
  const Vec3& position(std::uint32_t v) const { return positions_[v]; }
  void SetPosition(std::uint32_t v, const Vec3& p) { positions_[v] = p; }

  int sides(std::uint32_t f) const { return sides_[f]; }
  // The vertices of a face in winding order (kNone past sides(f)).
  std::array<std::uint32_t, 4> FaceVertices(std::uint32_t f) const;
  Vec3 FaceCentre(std::uint32_t f) const;

  // Half-edges: h runs from origin(h) to target(h) along face(h).
  static std::uint32_t FaceEdge(std::uint32_t f) { return f * 4; }  // the face's first half-edge
  static std::uint32_t FaceOf(std::uint32_t h) { return h >> 2; }
  std::uint32_t Next(std::uint32_t h) const { return (h & 3) + 1 == sides_[h >> 2] ? h & ~3u : h + 1; }
  std::uint32_t Prev(std::uint32_t h) const { return (h & 3) == 0 ? h + sides_[h >> 2] - 1 : h - 1; }
  std::uint32_t Twin(std::uint32_t h) const { return twin_[h]; }
  std::uint32_t Origin(std::uint32_t h) const { return origin_[h]; }
  std::uint32_t Target(std::uint32_t h) const { return origin_[Next(h)]; }
  bool IsBoundaryEdge(std::uint32_t h) const { return twin_[h] == kNone; }
  // The half-edge from a to b, or kNone when no face runs from a to b.
  std::uint32_t FindEdge(std::uint32_t a, std::uint32_t b) const;

  // An outgoing half-edge of v (its boundary one when v is on the boundary), kNone for a vertex no
  // face uses.
  std::uint32_t VertexEdge(std::uint32_t v) const { return vertexEdge_[v]; }
  bool IsBoundaryVertex(std::uint32_t v) const {
    return vertexEdge_[v] != kNone && twin_[vertexEdge_[v]] == kNone;
  }

  // ---- neighbour search (the lists are cleared first, then filled in winding order around v)
  void FacesAroundVertex(std::uint32_t v, std::vector<std::uint32_t>& out) const;
  // The vertices joined to v by an edge (a quad's far corner is not one); on the boundary both
  // boundary neighbours are included, the first and the last.
  void VerticesAroundVertex(std::uint32_t v, std::vector<std::uint32_t>& out) const;
  int Valence(std::uint32_t v) const;  // number of edges at v
  // The faces on either side of half-edge h: face(h) and the twin's face (kNone on a boundary).
  std::array<std::uint32_t, 2> FacesOfEdge(std::uint32_t h) const {
    return {FaceOf(h), twin_[h] == kNone ? kNone : FaceOf(twin_[h])};
  }
  // The half-edges with no twin, face by face.
  void BoundaryEdges(std::vector<std::uint32_t>& out) const;

  // Calls fn(h) for each half-edge leaving v, in winding order, starting at VertexEdge(v).
  template <class F>
  void ForEachOutgoing(std::uint32_t v, F&& fn) const {
    const std::uint32_t start = vertexEdge_[v];
    if (start == kNone) return;
    std::uint32_t h = start;
    do {
      fn(h);
      h = twin_[Prev(h)];
    } while (h != kNone && h != start);
  }

  // ---- operations
  // Joins pairs of triangles that share an edge into quads where the quad is convex and near-planar
  // (its two triangles' normals at most maxAngleDegrees apart), best-shaped quads first. The quad
  // keeps the shared edge as its first diagonal. Returns the number of quads made.
  int PairQuads(float maxAngleDegrees = 20.0f);
  // One smoothing step: every vertex that is not on the boundary moves `amount` (0..1) of the way to
  // the average of the vertices joined to it by an edge, all at once from the old positions. Boundary
  // vertices and vertices no face uses stay where they are. Allocates nothing (spans of positions()
  // taken before it no longer point at the positions).
  void Average(float amount = 0.5f);
  // One level of Catmull-Clark subdivision: every face of n sides becomes n quads. Vertices come old
  // first (same indices), then one per edge, then one per face. Boundary vertices stay where they are
  // and boundary edges are split at their midpoints, so a boundary keeps its shape.
  FaceMesh Subdivided() const;

  // Checks the links (twins are mutual and opposite, vertex edges leave their vertex, fans are whole);
  // for tests. Returns an empty string when all is well, else what is wrong.
  std::string Validate() const;

 private:
  // Links the twins, vertex edges and rings of positions_, sides_ and origin_ (filled by the caller);
  // throws FaceMeshError on non-manifold or inconsistently wound faces (naming faces as triangles: a
  // mesh built from triangles has one face per triangle).
  void Link();
  // Link's work once every face corner is in its vertex's bucket (see face_mesh.cpp); S: every face
  // has S sides (0: some three, some four).
  template <int S>
  void LinkCorners();
  // The precise error about vertex v's corners (the rare path of Link).
  [[noreturn]] void ThrowAt(std::uint32_t v, std::span<const std::uint32_t> corners) const;

  detail::Buffer<Vec3> positions_;
  std::vector<std::uint8_t> sides_;           // per face: 3 or 4
  detail::Buffer<std::uint32_t> origin_;      // per half-edge slot: the vertex it leaves (kNone: unused)
  detail::Buffer<std::uint32_t> twin_;        // per half-edge slot
  detail::Buffer<std::uint32_t> vertexEdge_;  // per vertex
  std::size_t edges_ = 0;
  // Per vertex, ring_[ringStart_[v] .. ringStart_[v + 1]) holds one entry per face corner at v: the
  // targets of its outgoing half-edges (in the order of their faces), for averaging; a boundary
  // vertex's first entry is kNone (held).
  detail::Buffer<std::uint32_t> ringStart_, ring_;
  detail::Buffer<Vec3> next_;  // Average's new positions, swapped in
};

// Joins vertices closer than `tolerance` (the first one of each group keeps its position) and drops
// the triangles that collapse; normals and uvs are left out. A primitive's seams and hard edges carry
// duplicated vertices, which the face-and-edge mesh would otherwise see as boundaries.
MeshData WeldVertices(const MeshData& mesh, float tolerance);

// A primitive rounded off: welded, paired into quads, `levels` of subdivision, then scaled back to
// the bounds it had so authored sizes still hold, with smooth normals and uvs projected around its
// vertical axis. Returns nothing when the welded mesh is not one a face-and-edge mesh can hold (the
// caller keeps the plain one).
std::optional<MeshData> SmoothMesh(const MeshData& mesh, int levels);

}  // namespace av
