#include "platform/mesh/face_mesh.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <set>

#include <glm/gtx/quaternion.hpp>

#include "platform/scene/scene.h"

namespace av {
namespace {

constexpr std::uint32_t kNone = FaceMesh::kNone;

// ---- fixtures

// A triangle mesh made from quads and triangles given as vertex lists in any order: each face is
// turned so that it winds counter-clockwise seen from outside (its right-handed cross product points
// towards `inside`), as the engine's primitives do.
struct Fixture {
  std::vector<Vec3> positions;
  std::vector<std::uint32_t> indices;
  Vec3 inside{0, 0, 0};
  bool flat = false;  // open and flat: wind as seen from +y instead

  void Tri(std::uint32_t a, std::uint32_t b, std::uint32_t c) {
    Vec3 cr = glm::cross(positions[b] - positions[a], positions[c] - positions[a]);
    Vec3 towardsInside = flat ? Vec3{0, -1, 0} : inside - (positions[a] + positions[b] + positions[c]) / 3.0f;
    if (glm::dot(cr, towardsInside) < 0) std::swap(b, c);
    indices.insert(indices.end(), {a, b, c});
  }
  void Quad(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d) {
    Tri(a, b, c);
    Tri(a, c, d);
  }
  FaceMesh Build() const { return FaceMesh::FromTriangles(positions, indices); }
};

Fixture Cube(float half = 1) {
  Fixture f;
  for (int i = 0; i < 8; ++i)
    f.positions.push_back({i & 1 ? half : -half, i & 2 ? half : -half, i & 4 ? half : -half});
  f.Quad(0, 1, 3, 2);  // z-
  f.Quad(4, 5, 7, 6);  // z+
  f.Quad(0, 1, 5, 4);  // y-
  f.Quad(2, 3, 7, 6);  // y+
  f.Quad(0, 2, 6, 4);  // x-
  f.Quad(1, 3, 7, 5);  // x+
  return f;
}

Fixture Tetrahedron() {
  Fixture f;
  f.positions = {{1, 1, 1}, {1, -1, -1}, {-1, 1, -1}, {-1, -1, 1}};
  f.Tri(0, 1, 2);
  f.Tri(0, 1, 3);
  f.Tri(0, 2, 3);
  f.Tri(1, 2, 3);
  return f;
}

// A (cols x rows) grid of quads in y = 0, two triangles each; `skip` leaves quads out (holes).
Fixture Grid(int cols, int rows, std::set<std::pair<int, int>> skip = {}, float jitter = 0) {
  Fixture f;
  f.flat = true;
  for (int j = 0; j <= rows; ++j)
    for (int i = 0; i <= cols; ++i) {
      float dx = jitter * std::sin(float(i * 7 + j * 13)), dz = jitter * std::cos(float(i * 5 + j * 11));
      bool edge = i == 0 || j == 0 || i == cols || j == rows;
      f.positions.push_back({float(i) + (edge ? 0 : dx), 0, float(j) + (edge ? 0 : dz)});
    }
  auto at = [&](int i, int j) { return std::uint32_t(j * (cols + 1) + i); };
  for (int j = 0; j < rows; ++j)
    for (int i = 0; i < cols; ++i)
      if (!skip.count({i, j})) f.Quad(at(i, j), at(i + 1, j), at(i + 1, j + 1), at(i, j + 1));
  return f;
}

Fixture QuadStrip(int quads) { return Grid(quads, 1); }
Fixture WithHole() { return Grid(5, 5, {{2, 2}}); }

// Triangles as a multiset of (rotated so the smallest index comes first) triples.
std::multiset<std::array<std::uint32_t, 3>> TriangleSet(const std::vector<std::uint32_t>& idx) {
  std::multiset<std::array<std::uint32_t, 3>> s;
  for (std::size_t t = 0; t + 2 < idx.size(); t += 3) {
    std::array<std::uint32_t, 3> a{idx[t], idx[t + 1], idx[t + 2]};
    std::rotate(a.begin(), std::min_element(a.begin(), a.end()), a.end());
    s.insert(a);
  }
  return s;
}

long Euler(const FaceMesh& m) { return long(m.vertexCount()) - long(m.edgeCount()) + long(m.faceCount()); }

std::vector<std::uint32_t> Sorted(std::vector<std::uint32_t> v) {
  std::sort(v.begin(), v.end());
  return v;
}

// ---- building and neighbours

TEST(FaceMeshCube, BuildsAClosedMeshOfTriangles) {
  FaceMesh m = Cube().Build();
  EXPECT_EQ(m.Validate(), "");
  EXPECT_EQ(m.vertexCount(), 8u);
  EXPECT_EQ(m.faceCount(), 12u);
  EXPECT_EQ(m.triangleCount(), 12u);
  EXPECT_EQ(m.edgeCount(), 18u);
  EXPECT_EQ(Euler(m), 2);
  std::vector<std::uint32_t> boundary;
  m.BoundaryEdges(boundary);
  EXPECT_TRUE(boundary.empty());
  for (std::uint32_t v = 0; v < 8; ++v) {
    EXPECT_FALSE(m.IsBoundaryVertex(v));
    std::vector<std::uint32_t> faces, verts;
    m.FacesAroundVertex(v, faces);
    m.VerticesAroundVertex(v, verts);
    EXPECT_EQ(faces.size(), verts.size()) << v;  // closed: one face per edge around a vertex
    EXPECT_EQ(int(verts.size()), m.Valence(v));
    EXPECT_GE(verts.size(), 3u);
  }
}

TEST(FaceMeshCube, PairsIntoSixQuads) {
  FaceMesh m = Cube().Build();
  EXPECT_EQ(m.PairQuads(), 6);
  EXPECT_EQ(m.Validate(), "");
  EXPECT_EQ(m.faceCount(), 6u);
  EXPECT_EQ(m.quadCount(), 6u);
  EXPECT_EQ(m.edgeCount(), 12u);
  EXPECT_EQ(Euler(m), 2);
  for (std::uint32_t v = 0; v < 8; ++v) {
    std::vector<std::uint32_t> faces, verts;
    m.FacesAroundVertex(v, faces);
    m.VerticesAroundVertex(v, verts);
    EXPECT_EQ(faces.size(), 3u);
    // The neighbours of a cube corner are the three corners one edge away (one coordinate differs).
    ASSERT_EQ(verts.size(), 3u);
    for (std::uint32_t w : verts) {
      int diff = int((v ^ w) & 1) + int(((v ^ w) >> 1) & 1) + int(((v ^ w) >> 2) & 1);
      EXPECT_EQ(diff, 1) << v << " - " << w;
    }
  }
  // The faces on either side of the edge from corner 0 to corner 1 (the edge along x at y-, z-) are
  // the z- and y- quads.
  std::uint32_t h = m.FindEdge(0, 1);
  if (h == kNone) h = m.FindEdge(1, 0);
  ASSERT_NE(h, kNone);
  auto faces = m.FacesOfEdge(h);
  ASSERT_NE(faces[0], kNone);
  ASSERT_NE(faces[1], kNone);
  EXPECT_NE(faces[0], faces[1]);
  for (std::uint32_t f : faces) {
    Vec3 c = m.FaceCentre(f);
    EXPECT_TRUE(std::fabs(c.y + 1) < 1e-6f || std::fabs(c.z + 1) < 1e-6f) << c.x << " " << c.y << " " << c.z;
  }
  EXPECT_EQ(m.FindEdge(0, 7), kNone);  // opposite corners are not joined
}

TEST(FaceMeshTetrahedron, EveryVertexSeesTheOtherThree) {
  FaceMesh m = Tetrahedron().Build();
  EXPECT_EQ(m.Validate(), "");
  EXPECT_EQ(m.edgeCount(), 6u);
  EXPECT_EQ(Euler(m), 2);
  for (std::uint32_t v = 0; v < 4; ++v) {
    std::vector<std::uint32_t> faces, verts;
    m.FacesAroundVertex(v, faces);
    m.VerticesAroundVertex(v, verts);
    EXPECT_EQ(faces.size(), 3u);
    std::vector<std::uint32_t> others;
    for (std::uint32_t w = 0; w < 4; ++w)
      if (w != v) others.push_back(w);
    EXPECT_EQ(Sorted(verts), others);
  }
  for (std::uint32_t f = 0; f < 4; ++f)
    for (std::uint32_t c = 0; c < 3; ++c) {
      auto faces = m.FacesOfEdge(FaceMesh::FaceEdge(f) + c);
      EXPECT_EQ(faces[0], f);
      EXPECT_NE(faces[1], kNone);
      EXPECT_NE(faces[1], f);
    }
  // Its faces meet at about 109 degrees: nothing is near-planar enough to pair.
  EXPECT_EQ(m.PairQuads(), 0);
  EXPECT_EQ(m.faceCount(), 4u);
}

TEST(FaceMeshQuadStrip, IsAllBoundaryAndPairsBackIntoItsQuads) {
  const int n = 5;
  Fixture strip = QuadStrip(n);
  FaceMesh m = strip.Build();
  EXPECT_EQ(m.Validate(), "");
  std::vector<std::uint32_t> boundary;
  m.BoundaryEdges(boundary);
  EXPECT_EQ(boundary.size(), std::size_t(2 * n + 2));
  for (std::uint32_t h : boundary) {
    auto faces = m.FacesOfEdge(h);
    EXPECT_NE(faces[0], kNone);
    EXPECT_EQ(faces[1], kNone);
  }
  for (std::uint32_t v = 0; v < m.vertexCount(); ++v) EXPECT_TRUE(m.IsBoundaryVertex(v)) << v;

  EXPECT_EQ(m.PairQuads(), n);
  EXPECT_EQ(m.Validate(), "");
  EXPECT_EQ(m.quadCount(), std::size_t(n));
  EXPECT_EQ(m.edgeCount(), std::size_t(3 * n + 1));
  // Each quad is one cell of the strip: its corners span exactly one unit along x.
  for (std::uint32_t f = 0; f < m.faceCount(); ++f) {
    auto v = m.FaceVertices(f);
    float lo = 1e9f, hi = -1e9f;
    for (std::uint32_t i : v) {
      lo = std::min(lo, m.position(i).x);
      hi = std::max(hi, m.position(i).x);
    }
    EXPECT_FLOAT_EQ(hi - lo, 1) << f;
  }
  // A middle vertex on the strip's edge: three neighbours (two along the edge, one across), the two
  // boundary ones first and last.
  std::vector<std::uint32_t> verts, faces;
  m.VerticesAroundVertex(2, verts);
  m.FacesAroundVertex(2, faces);
  EXPECT_EQ(Sorted(verts), (std::vector<std::uint32_t>{1, 3, 2 + n + 1}));
  EXPECT_EQ(faces.size(), 2u);
  EXPECT_EQ(m.Valence(2), 3);
  EXPECT_TRUE(verts.front() == 1 || verts.front() == 3);
  EXPECT_TRUE(verts.back() == 1 || verts.back() == 3);
  // The corner vertex: two neighbours, one face.
  m.VerticesAroundVertex(0, verts);
  m.FacesAroundVertex(0, faces);
  EXPECT_EQ(Sorted(verts), (std::vector<std::uint32_t>{1, std::uint32_t(n + 1)}));
  EXPECT_EQ(faces.size(), 1u);
}

TEST(FaceMeshHole, HasAnInnerBoundaryLoop) {
  Fixture f = WithHole();  // 5 x 5 quads, the middle one missing
  FaceMesh m = f.Build();
  EXPECT_EQ(m.Validate(), "");
  EXPECT_EQ(m.faceCount(), 48u);
  std::vector<std::uint32_t> boundary;
  m.BoundaryEdges(boundary);
  EXPECT_EQ(boundary.size(), 20u + 4u);  // the outline and the hole's rim
  // The hole's four corners are boundary vertices; a vertex one step further out is not.
  auto at = [](int i, int j) { return std::uint32_t(j * 6 + i); };
  for (std::uint32_t v : {at(2, 2), at(3, 2), at(2, 3), at(3, 3)}) {
    EXPECT_TRUE(m.IsBoundaryVertex(v)) << v;
    std::vector<std::uint32_t> faces;
    m.FacesAroundVertex(v, faces);
    // Every triangle that uses the vertex, found by walking round it from the rim.
    EXPECT_EQ(faces.size(), std::size_t(std::count(f.indices.begin(), f.indices.end(), v))) << v;
    EXPECT_LT(faces.size(), 6u) << v;  // six triangles meet at a grid vertex; the hole took some
  }
  EXPECT_FALSE(m.IsBoundaryVertex(at(1, 1)));
  // The rim's half-edges run round the hole: each one's target starts the next.
  std::set<std::uint32_t> rimStarts;
  for (std::uint32_t h : boundary) {
    Vec3 mid = (m.position(m.Origin(h)) + m.position(m.Target(h))) * 0.5f;
    if (mid.x > 1.5f && mid.x < 3.5f && mid.z > 1.5f && mid.z < 3.5f) rimStarts.insert(m.Origin(h));
  }
  EXPECT_EQ(rimStarts, (std::set<std::uint32_t>{at(2, 2), at(3, 2), at(2, 3), at(3, 3)}));
  EXPECT_EQ(m.PairQuads(), 24);
  EXPECT_EQ(m.Validate(), "");
  EXPECT_EQ(Euler(m), 0);  // a disc with a hole
}

// Two flat triangles across the edge a-b make a quad only when the quad is convex: the other corners
// c and d must lie on either side of the edge's span, not past one end of it.
TEST(FaceMeshPairQuads, OnlyConvexNearPlanarPairsBecomeQuads) {
  struct Case {
    const char* name;
    Vec3 c, d;
    int quads;
  };
  const Case kCases[] = {
      {"square", {0, 0, 1}, {1, 0, -1}, 1},
      {"kite", {0.5f, 0, 1}, {0.5f, 0, -2}, 1},
      {"dart: both past b", {2, 0, 1}, {2, 0, -1}, 0},
      {"c and d in line with b", {1.5f, 0, 1}, {0.5f, 0, -1}, 0},
      {"folded 30 degrees", {0.5f, 0.577f, 1}, {0.5f, 0, -1}, 0},
      {"folded 10 degrees", {0.5f, 0.176f, 1}, {0.5f, 0, -1}, 1},
  };
  for (const Case& k : kCases) {
    SCOPED_TRACE(k.name);
    std::vector<Vec3> p{{0, 0, 0}, {1, 0, 0}, k.c, k.d};
    // (a, b, c) and (b, a, d), wound to face +y.
    Fixture f;
    f.positions = p;
    f.flat = true;
    f.Tri(0, 1, 2);
    f.Tri(1, 0, 3);
    FaceMesh m = f.Build();
    EXPECT_EQ(m.PairQuads(), k.quads);
    EXPECT_EQ(m.Validate(), "");
    EXPECT_EQ(m.faceCount(), std::size_t(2 - k.quads));
  }
}

// ---- round trips

TEST(FaceMeshRoundTrip, TrianglesComeBackAsTheyWent) {
  for (const Fixture& f : {Cube(), Tetrahedron(), QuadStrip(4), WithHole()}) {
    FaceMesh m = f.Build();
    MeshData back = m.ToTriangles();
    EXPECT_EQ(back.positions, f.positions);
    EXPECT_EQ(back.indices, f.indices);
    ASSERT_EQ(back.normals.size(), f.positions.size());
    for (const Vec3& n : back.normals) EXPECT_NEAR(glm::length(n), 1, 1e-5f);
  }
}

TEST(FaceMeshRoundTrip, PairedQuadsSplitBackIntoTheSameTriangles) {
  for (const Fixture& f : {Cube(), QuadStrip(4), WithHole(), Grid(6, 4, {}, 0.2f)}) {
    FaceMesh m = f.Build();
    EXPECT_GT(m.PairQuads(), 0);
    MeshData back = m.ToTriangles();
    EXPECT_EQ(back.positions, f.positions);
    EXPECT_EQ(TriangleSet(back.indices), TriangleSet(f.indices));
    // And that again gives the same face-and-edge mesh.
    FaceMesh again = FaceMesh::FromTriangles(back);
    EXPECT_EQ(again.PairQuads(), int(m.quadCount()));
    EXPECT_EQ(again.edgeCount(), m.edgeCount());
  }
}

TEST(FaceMeshRoundTrip, NormalsPointOutOfTheFrontFaces) {
  FaceMesh cube = Cube().Build();
  MeshData m = cube.ToTriangles();
  for (std::size_t i = 0; i < m.positions.size(); ++i) {
    EXPECT_GT(glm::dot(m.normals[i], m.positions[i]), 0.9f * glm::length(m.positions[i])) << i;
  }
  MeshData grid = Grid(3, 3).Build().ToTriangles();
  for (const Vec3& n : grid.normals) EXPECT_NEAR(n.y, 1, 1e-6f);
  EXPECT_NEAR(grid.boundsMax.x, 3, 1e-6f);
}

TEST(FaceMeshRoundTrip, UnusedVerticesKeepTheirPlace) {
  Fixture f = Tetrahedron();
  f.positions.push_back({5, 5, 5});  // no triangle uses it
  FaceMesh m = f.Build();
  EXPECT_EQ(m.VertexEdge(4), kNone);
  std::vector<std::uint32_t> faces;
  m.FacesAroundVertex(4, faces);
  EXPECT_TRUE(faces.empty());
  m.Average(1);
  EXPECT_EQ(m.position(4), (Vec3{5, 5, 5}));
  MeshData back = m.ToTriangles();
  ASSERT_EQ(back.positions.size(), 5u);
  EXPECT_EQ(back.positions[4], (Vec3{5, 5, 5}));
}

TEST(FaceMeshRoundTrip, PrimitivesWeldIntoClosedMeshesAndComeBack) {
  const PrimitiveDesc shapes[] = {
      {PrimitiveShape::Box, {1, 2, 3}},
      {PrimitiveShape::Sphere, {1, 1, 1}, 12},
      {PrimitiveShape::Cylinder, {1, 2, 1}, 10},
      {PrimitiveShape::Cone, {1, 2, 1}, 10},
      {PrimitiveShape::Capsule, {1, 3, 1}, 12},
      {PrimitiveShape::RoundedBox, {2, 1, 1}, 8, 0.2f},
      {PrimitiveShape::Torus, {2, 1, 1}, 12, 0.3f},
  };
  for (const PrimitiveDesc& d : shapes) {
    MeshData welded = WeldVertices(*MakePrimitive(d), 1e-5f);
    FaceMesh m = FaceMesh::FromTriangles(welded);
    SCOPED_TRACE(EnumName(d.shape));
    EXPECT_EQ(m.Validate(), "");
    std::vector<std::uint32_t> boundary;
    m.BoundaryEdges(boundary);
    EXPECT_TRUE(boundary.empty());
    EXPECT_EQ(Euler(m), d.shape == PrimitiveShape::Torus ? 0 : 2);
    MeshData back = m.ToTriangles();
    EXPECT_EQ(back.indices, welded.indices);
    EXPECT_EQ(back.positions, welded.positions);
  }
  MeshData box = WeldVertices(*MakePrimitive({PrimitiveShape::Box}), 1e-5f);
  EXPECT_EQ(box.positions.size(), 8u);
  EXPECT_EQ(box.indices.size(), 36u);
}

// ---- averaging

TEST(FaceMeshAverage, AFlatGridStaysFlatAndKeepsItsOutline) {
  Fixture f = Grid(8, 6, {{3, 3}}, 0.2f);
  // Tilt it out of the axes so that flatness is not just y = 0.
  const Vec3 n = glm::normalize(Vec3{1, 2, 3});
  const Quat tilt = glm::rotation(Vec3{0, 1, 0}, n);
  for (Vec3& p : f.positions) p = tilt * p + Vec3{4, -2, 1};
  FaceMesh m = f.Build();
  m.PairQuads();
  const std::vector<Vec3> before(m.positions().begin(), m.positions().end());
  for (int step = 0; step < 5; ++step) m.Average(0.5f);
  float moved = 0;
  for (std::uint32_t v = 0; v < m.vertexCount(); ++v) {
    EXPECT_NEAR(glm::dot(m.position(v) - Vec3{4, -2, 1}, n), 0, 1e-5f) << v;
    if (m.IsBoundaryVertex(v)) {
      EXPECT_EQ(m.position(v), before[v]) << v;
    } else {
      moved = std::max(moved, glm::length(m.position(v) - before[v]));
    }
  }
  EXPECT_GT(moved, 0.05f);  // the jittered inside did move
  MeshData back = m.ToTriangles();
  for (const Vec3& normal : back.normals) EXPECT_NEAR(glm::dot(normal, n), 1, 1e-5f);
}

TEST(FaceMeshAverage, MovesEachVertexTowardsItsNeighboursAverage) {
  Fixture f = Grid(2, 2);
  f.positions[4].y = 1;  // the middle vertex, raised: its six neighbours are at y = 0, around (1, 0, 1)
  FaceMesh m = f.Build();
  m.Average(0.5f);
  EXPECT_NEAR(m.position(4).y, 0.5f, 1e-6f);
  EXPECT_NEAR(m.position(4).x, 1, 1e-6f);
  m.Average(1.0f);
  EXPECT_NEAR(m.position(4).y, 0, 1e-6f);
  // On a regular grid the average of the neighbours is the vertex itself.
  FaceMesh regular = Grid(4, 4).Build();
  regular.PairQuads();
  const std::vector<Vec3> before(regular.positions().begin(), regular.positions().end());
  regular.Average(1.0f);
  for (std::uint32_t v = 0; v < regular.vertexCount(); ++v) EXPECT_NEAR(glm::length(regular.position(v) - before[v]), 0, 1e-6f);
}

TEST(FaceMeshAverage, RoundsAClosedShapeWithoutTurningItOver) {
  FaceMesh m = Cube().Build();
  m.PairQuads();
  m.Average(0.5f);
  // The corners pull in evenly: the cube stays centred and symmetric.
  for (std::uint32_t v = 0; v < 8; ++v) {
    const Vec3 p = m.position(v);
    EXPECT_NEAR(std::fabs(p.x), 2.0f / 3.0f, 1e-6f);
    EXPECT_NEAR(std::fabs(p.y), 2.0f / 3.0f, 1e-6f);
    EXPECT_NEAR(std::fabs(p.z), 2.0f / 3.0f, 1e-6f);
  }
}

// ---- subdivision

TEST(FaceMeshSubdivide, ACubeBecomesTwentyFourQuadsOnItsWayToABall) {
  FaceMesh cube = Cube().Build();
  cube.PairQuads();
  FaceMesh one = cube.Subdivided();
  EXPECT_EQ(one.Validate(), "");
  EXPECT_EQ(one.vertexCount(), 8u + 12u + 6u);
  EXPECT_EQ(one.faceCount(), 24u);
  EXPECT_EQ(one.quadCount(), 24u);
  EXPECT_EQ(one.edgeCount(), 48u);
  EXPECT_EQ(Euler(one), 2);
  // Catmull-Clark of a cube with half-size 1: corners move to (5/9), edge points to (3/4, 3/4, 0),
  // face points stay at the faces' centres.
  for (std::uint32_t v = 0; v < 8; ++v) EXPECT_NEAR(std::fabs(one.position(v).x), 5.0f / 9.0f, 1e-6f);
  for (std::uint32_t v = 8; v < 20; ++v) {
    Vec3 p = glm::abs(one.position(v));
    std::array<float, 3> c{p.x, p.y, p.z};
    std::sort(c.begin(), c.end());
    EXPECT_NEAR(c[0], 0, 1e-6f);
    EXPECT_NEAR(c[1], 0.75f, 1e-6f);
    EXPECT_NEAR(c[2], 0.75f, 1e-6f);
  }
  for (std::uint32_t v = 20; v < 26; ++v) EXPECT_NEAR(glm::length(one.position(v)), 1, 1e-6f);
  // Each level makes the distances from the centre more alike.
  auto spread = [](const FaceMesh& m) {
    float lo = 1e9f, hi = 0;
    for (const Vec3& p : m.positions()) {
      lo = std::min(lo, glm::length(p));
      hi = std::max(hi, glm::length(p));
    }
    return hi / lo;
  };
  FaceMesh two = one.Subdivided();
  EXPECT_EQ(two.faceCount(), 96u);
  EXPECT_EQ(two.vertexCount(), 98u);
  EXPECT_LT(spread(two), spread(one));
  EXPECT_LT(spread(two.Subdivided()), spread(two));
  // Still wound outwards.
  MeshData m = two.ToTriangles();
  for (std::size_t i = 0; i < m.positions.size(); ++i) EXPECT_GT(glm::dot(m.normals[i], m.positions[i]), 0) << i;
}

TEST(FaceMeshSubdivide, TrianglesBecomeThreeQuadsEach) {
  FaceMesh tet = Tetrahedron().Build();
  FaceMesh one = tet.Subdivided();
  EXPECT_EQ(one.Validate(), "");
  EXPECT_EQ(one.vertexCount(), 4u + 6u + 4u);
  EXPECT_EQ(one.faceCount(), 12u);
  EXPECT_EQ(Euler(one), 2);
}

TEST(FaceMeshSubdivide, AFlatMeshWithAHoleKeepsItsBoundaryAndStaysFlat) {
  Fixture f = WithHole();
  FaceMesh m = f.Build();
  m.PairQuads();
  FaceMesh one = m.Subdivided();
  EXPECT_EQ(one.Validate(), "");
  for (const Vec3& p : one.positions()) EXPECT_EQ(p.y, 0);
  for (std::uint32_t v = 0; v < m.vertexCount(); ++v)
    if (m.IsBoundaryVertex(v)) {
      EXPECT_EQ(one.position(v), m.position(v)) << v;
    }
  std::vector<std::uint32_t> boundary;
  one.BoundaryEdges(boundary);
  EXPECT_EQ(boundary.size(), 2 * 24u);  // every boundary edge split in two
  MeshData back = one.ToTriangles();
  EXPECT_EQ(back.boundsMin, (Vec3{0, 0, 0}));
  EXPECT_EQ(back.boundsMax, (Vec3{5, 0, 5}));
}

// ---- bad input

template <class F>
FaceMeshError::Kind ErrorOf(F&& f, std::string* message = nullptr) {
  try {
    f();
  } catch (const FaceMeshError& e) {
    if (message) *message = e.what();
    return e.kind();
  }
  ADD_FAILURE() << "no error";
  return FaceMeshError::Kind::IndexCount;
}

TEST(FaceMeshErrors, IndicesOutOfRange) {
  Fixture f = Tetrahedron();
  f.indices[7] = 4;
  std::string msg;
  EXPECT_EQ(ErrorOf([&] { f.Build(); }, &msg), FaceMeshError::Kind::IndexOutOfRange);
  EXPECT_NE(msg.find("triangle 2 uses vertex 4, but there are only 4 vertices"), std::string::npos) << msg;
  std::vector<std::uint32_t> partial{0, 1, 2, 3};
  EXPECT_EQ(ErrorOf([&] { FaceMesh::FromTriangles(f.positions, partial); }, &msg), FaceMeshError::Kind::IndexCount);
  EXPECT_NE(msg.find("4 indices"), std::string::npos) << msg;
}

TEST(FaceMeshErrors, DegenerateTriangles) {
  Fixture f = Tetrahedron();
  f.indices[4] = f.indices[3];  // triangle 1 repeats a vertex
  std::string msg;
  EXPECT_EQ(ErrorOf([&] { f.Build(); }, &msg), FaceMeshError::Kind::DegenerateTriangle);
  EXPECT_NE(msg.find("triangle 1"), std::string::npos) << msg;
  EXPECT_NE(msg.find("repeats a vertex"), std::string::npos) << msg;

  std::vector<Vec3> line{{0, 0, 0}, {1, 0, 0}, {2, 0, 0}};
  std::vector<std::uint32_t> tri{0, 1, 2};
  try {
    FaceMesh::FromTriangles(line, tri);
    ADD_FAILURE() << "no error";
  } catch (const FaceMeshError& e) {
    EXPECT_EQ(e.kind(), FaceMeshError::Kind::DegenerateTriangle);
    EXPECT_EQ(e.triangle(), 0u);
    EXPECT_NE(std::string(e.what()).find("no area"), std::string::npos) << e.what();
  }
  std::vector<Vec3> bad{{0, 0, 0}, {1, 0, 0}, {0, NAN, 1}};
  EXPECT_EQ(ErrorOf([&] { FaceMesh::FromTriangles(bad, tri); }), FaceMeshError::Kind::BadPosition);
}

TEST(FaceMeshErrors, AnEdgeSharedByMoreThanTwoFaces) {
  // A fin: three triangles hang off the edge 0-1.
  std::vector<Vec3> p{{0, 0, 0}, {1, 0, 0}, {0.5f, 1, 0}, {0.5f, -1, 0.2f}, {0.5f, 0, 1}};
  std::vector<std::uint32_t> fin{0, 1, 2, 1, 0, 3, 0, 1, 4};
  std::string msg;
  EXPECT_EQ(ErrorOf([&] { FaceMesh::FromTriangles(p, fin); }, &msg), FaceMeshError::Kind::NonManifoldEdge);
  EXPECT_NE(msg.find("between vertices 0 and 1 is shared by 3 faces (triangles 0, 1 and 2)"), std::string::npos) << msg;

  // A non-manifold pair: two cubes that touch along one edge (four faces on it).
  Fixture a = Cube(), b = Cube();
  Fixture pair = a;
  const std::uint32_t base = std::uint32_t(pair.positions.size());
  for (const Vec3& q : b.positions) pair.positions.push_back(q + Vec3{2, 2, 0});
  for (std::uint32_t i : b.indices) pair.indices.push_back(i + base);
  // Cube b's corners 0 (-1,-1,-1)+(2,2,0) = (1,1,-1) and 4 (1,1,1) sit on cube a's corners 3 and 7:
  // share them by index.
  for (std::uint32_t& i : pair.indices) {
    if (i == base + 0) i = 3;
    if (i == base + 4) i = 7;
  }
  EXPECT_EQ(ErrorOf([&] { pair.Build(); }, &msg), FaceMeshError::Kind::NonManifoldEdge);
  EXPECT_NE(msg.find("vertices 3 and 7"), std::string::npos) << msg;
  EXPECT_NE(msg.find("4 faces"), std::string::npos) << msg;
}

TEST(FaceMeshErrors, FacesTouchingOnlyAtACorner) {
  std::vector<Vec3> p{{0, 0, 0}, {1, 0, 0}, {0, 0, 1}, {-1, 0, 0}, {0, 0, -1}};
  std::vector<std::uint32_t> bowTie{0, 2, 1, 0, 4, 3};
  std::string msg;
  EXPECT_EQ(ErrorOf([&] { FaceMesh::FromTriangles(p, bowTie); }, &msg), FaceMeshError::Kind::NonManifoldVertex);
  EXPECT_NE(msg.find("vertex 0"), std::string::npos) << msg;
}

TEST(FaceMeshErrors, ClosedShapesTouchingAtOneCorner) {
  // Two tetrahedra share vertex 0 and nothing else: round it there are two closed fans.
  Fixture a = Tetrahedron(), b = Tetrahedron();
  Fixture pair = a;
  pair.inside = Vec3{0, 0, 0};
  const std::uint32_t base = std::uint32_t(pair.positions.size()) - 1;
  for (std::size_t i = 1; i < b.positions.size(); ++i) pair.positions.push_back(2.0f * b.positions[0] - b.positions[i]);
  for (std::uint32_t i : b.indices) pair.indices.push_back(i == 0 ? 0 : i + base);
  // b is mirrored through vertex 0, which turns its faces over: turn them back.
  for (std::size_t t = a.indices.size(); t < pair.indices.size(); t += 3) std::swap(pair.indices[t + 1], pair.indices[t + 2]);
  std::string msg;
  EXPECT_EQ(ErrorOf([&] { pair.Build(); }, &msg), FaceMeshError::Kind::NonManifoldVertex);
  EXPECT_NE(msg.find("vertex 0 "), std::string::npos) << msg;
  // Each one alone is fine.
  EXPECT_EQ(a.Build().Validate(), "");
}

TEST(FaceMeshEdges, TwoFacesBackToBackMakeAClosedMesh) {
  std::vector<Vec3> p{{0, 0, 0}, {1, 0, 0}, {0, 0, 1}};
  std::vector<std::uint32_t> idx{0, 1, 2, 0, 2, 1};
  FaceMesh m = FaceMesh::FromTriangles(p, idx);
  EXPECT_EQ(m.Validate(), "");
  EXPECT_EQ(m.edgeCount(), 3u);
  EXPECT_EQ(Euler(m), 2);
  EXPECT_EQ(m.PairQuads(), 0);  // the two share all three corners: no quad
  FaceMesh one = m.Subdivided();
  EXPECT_EQ(one.Validate(), "");
  EXPECT_EQ(one.faceCount(), 6u);
}

TEST(FaceMeshErrors, InconsistentWinding) {
  Fixture f = Cube();
  std::swap(f.indices[16], f.indices[17]);  // triangle 5 turned over
  std::string msg;
  EXPECT_EQ(ErrorOf([&] { f.Build(); }, &msg), FaceMeshError::Kind::InconsistentWinding);
  EXPECT_NE(msg.find("winding disagrees"), std::string::npos) << msg;
  EXPECT_NE(msg.find("5"), std::string::npos) << msg;
}

TEST(FaceMeshErrors, AFailedBuildLeavesNothingHalfBuilt) {
  FaceMesh m = Cube().Build();
  m.PairQuads();
  Fixture bad = Tetrahedron();
  bad.indices[0] = 99;
  EXPECT_THROW(m.Build(bad.positions, bad.indices), FaceMeshError);
  EXPECT_EQ(m.Validate(), "");
  EXPECT_EQ(m.vertexCount(), 0u);
  EXPECT_EQ(m.faceCount(), 0u);
  EXPECT_EQ(m.edgeCount(), 0u);
  // Found only while linking, after the faces were laid out.
  m = Cube().Build();
  Fixture flipped = Cube();
  std::swap(flipped.indices[0], flipped.indices[1]);
  EXPECT_THROW(m.Build(flipped.positions, flipped.indices), FaceMeshError);
  EXPECT_EQ(m.Validate(), "");
  EXPECT_EQ(m.faceCount(), 0u);
  EXPECT_EQ(m.vertexCount(), 0u);
  m.Average();
  EXPECT_TRUE(m.ToTriangles().positions.empty());
  // And a good build after that is whole.
  Fixture tet = Tetrahedron();
  m.Build(tet.positions, tet.indices);
  EXPECT_EQ(m.Validate(), "");
  EXPECT_EQ(m.faceCount(), 4u);
  // Rebuilding from its own positions works too.
  std::vector<std::uint32_t> idx = tet.indices;
  m.Build(m.positions(), idx);
  EXPECT_EQ(m.Validate(), "");
  EXPECT_EQ(m.ToTriangles().positions, tet.positions);
}

// A double pyramid over an n-gon: apexes 0 (top) and n + 1 (bottom), each with n corners, the rim
// 1 .. n between them.
Fixture Bipyramid(int n) {
  Fixture f;
  f.positions.push_back({0, 1, 0});
  for (int i = 0; i < n; ++i) {
    const float a = 2 * 3.14159265f * float(i) / float(n);
    f.positions.push_back({std::cos(a), 0, std::sin(a)});
  }
  f.positions.push_back({0, -1, 0});
  const auto rim = [n](int i) { return std::uint32_t(1 + (i % n)); };
  for (int i = 0; i < n; ++i) f.Tri(0, rim(i), rim(i + 1));
  for (int i = 0; i < n; ++i) f.Tri(std::uint32_t(n + 1), rim(i), rim(i + 1));
  return f;
}

// Vertices with few and with many corners are linked and checked alike.
TEST(FaceMeshBusyVertices, LinkAndFailAsQuietOnes) {
  for (int n : {5, 8, 9, 12, 40}) {
    SCOPED_TRACE(n);
    const Fixture whole = Bipyramid(n);
    FaceMesh m = whole.Build();
    EXPECT_EQ(m.Validate(), "");
    EXPECT_EQ(Euler(m), 2);
    EXPECT_EQ(m.Valence(0), n);
    std::vector<std::uint32_t> faces, verts;
    m.FacesAroundVertex(0, faces);
    m.VerticesAroundVertex(0, verts);
    ASSERT_EQ(faces.size(), std::size_t(n));
    for (int i = 0; i < n; ++i) {  // in order round the apex: each face shares an edge with the next
      auto a = m.FaceVertices(faces[i]), b = m.FaceVertices(faces[(i + 1) % n]);
      int shared = 0;
      for (int p = 0; p < 3; ++p) shared += int(std::count(b.begin(), b.begin() + 3, a[p]));
      EXPECT_EQ(shared, 2) << i;
    }
    std::vector<std::uint32_t> rim;
    for (int i = 1; i <= n; ++i) rim.push_back(std::uint32_t(i));
    EXPECT_EQ(Sorted(verts), rim);
    MeshData back = m.ToTriangles();
    EXPECT_EQ(back.indices, whole.indices);
    EXPECT_GT(back.normals[0].y, 0.99f);

    // One face out of the top: the apex is on the boundary, its fan open.
    Fixture open = whole;
    open.indices.erase(open.indices.begin(), open.indices.begin() + 3);
    FaceMesh o = open.Build();
    EXPECT_EQ(o.Validate(), "");
    EXPECT_TRUE(o.IsBoundaryVertex(0));
    o.FacesAroundVertex(0, faces);
    o.VerticesAroundVertex(0, verts);
    EXPECT_EQ(faces.size(), std::size_t(n - 1));
    EXPECT_EQ(Sorted(verts), rim);
    EXPECT_EQ(o.Valence(0), n);

    std::string msg;
    // Two faces out, far apart: two fans meet at the apex.
    Fixture bowTie = open;
    bowTie.indices.erase(bowTie.indices.begin() + 3 * (n / 2 - 1), bowTie.indices.begin() + 3 * (n / 2));
    EXPECT_EQ(ErrorOf([&] { bowTie.Build(); }, &msg), FaceMeshError::Kind::NonManifoldVertex);
    EXPECT_NE(msg.find("vertex 0 "), std::string::npos) << msg;

    // One top face turned over.
    Fixture flipped = whole;
    std::swap(flipped.indices[1], flipped.indices[2]);
    EXPECT_EQ(ErrorOf([&] { flipped.Build(); }, &msg), FaceMeshError::Kind::InconsistentWinding);
    EXPECT_NE(msg.find("winding disagrees"), std::string::npos) << msg;

    // A fin on the edge from the apex to rim vertex 1.
    Fixture fin = whole;
    fin.positions.push_back({0.5f, 2, 0.5f});
    fin.indices.insert(fin.indices.end(), {0, 1, std::uint32_t(n + 2)});
    EXPECT_EQ(ErrorOf([&] { fin.Build(); }, &msg), FaceMeshError::Kind::NonManifoldEdge);
    EXPECT_NE(msg.find("between vertices 0 and 1 is shared by 3 faces"), std::string::npos) << msg;

    // Another double pyramid standing on the apex: two closed fans there.
    Fixture tower = whole;
    const auto base = std::uint32_t(tower.positions.size());
    for (const Vec3& p : whole.positions) tower.positions.push_back(p + Vec3{0, 2, 0});
    for (std::uint32_t i : whole.indices) tower.indices.push_back(i == std::uint32_t(n + 1) ? 0 : i + base);
    EXPECT_EQ(ErrorOf([&] { tower.Build(); }, &msg), FaceMeshError::Kind::NonManifoldVertex);
    EXPECT_NE(msg.find("vertex 0 "), std::string::npos) << msg;
  }
}

// The first vertex (by index) where triangles (valid and not degenerate) fail to make a
// face-and-edge mesh, found the plain way, or kNone: where two faces leave towards the same vertex
// or arrive from the same vertex, or the faces round it, joined across their edges, form more than
// one group.
std::uint32_t FirstBadVertex(const std::vector<std::uint32_t>& idx, std::size_t vertices) {
  for (std::uint32_t v = 0; v < vertices; ++v) {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> corners;  // (next, previous) round each face
    for (std::size_t t = 0; t < idx.size(); t += 3)
      for (int c = 0; c < 3; ++c)
        if (idx[t + c] == v) corners.push_back({idx[t + (c + 1) % 3], idx[t + (c + 2) % 3]});
    if (corners.empty()) continue;
    std::set<std::uint32_t> nexts, prevs;
    for (const auto& [next, prev] : corners)
      if (!nexts.insert(next).second || !prevs.insert(prev).second) return v;
    std::vector<bool> reached(corners.size(), false);
    std::vector<std::size_t> todo{0};
    reached[0] = true;
    while (!todo.empty()) {
      const auto [next, prev] = corners[todo.back()];
      todo.pop_back();
      for (std::size_t j = 0; j < corners.size(); ++j)
        if (!reached[j] && (corners[j].first == prev || corners[j].second == next)) {
          reached[j] = true;
          todo.push_back(j);
        }
    }
    if (std::count(reached.begin(), reached.end(), false) != 0) return v;
  }
  return kNone;
}

// Meshes cut, turned and doubled at random: each one builds whole exactly when the plain check says
// it can, and otherwise names the first vertex that check finds and leaves nothing behind.
TEST(FaceMeshBuild, AgreesWithAPlainCheckOnDamagedMeshes) {
  std::mt19937 rng(20240611);
  const Fixture bases[] = {Grid(5, 4), Cube(), Bipyramid(11), Bipyramid(7)};
  int built = 0, refused = 0;
  for (int round = 0; round < 400; ++round) {
    const Fixture& base = bases[round % 4];
    std::vector<std::uint32_t> idx = base.indices;
    auto triangleAt = [&](std::size_t count) { return std::uniform_int_distribution<std::size_t>(0, count - 1)(rng); };
    const int cuts = std::uniform_int_distribution<int>(0, 6)(rng);
    for (int i = 0; i < cuts && idx.size() > 3; ++i) {
      const std::size_t t = triangleAt(idx.size() / 3);
      idx.erase(idx.begin() + 3 * t, idx.begin() + 3 * t + 3);
    }
    if (round % 3 == 0) {
      const std::size_t t = triangleAt(idx.size() / 3);
      std::swap(idx[3 * t + 1], idx[3 * t + 2]);
    }
    if (round % 7 == 0) {
      const std::size_t t = triangleAt(idx.size() / 3);
      idx.insert(idx.end(), {idx[3 * t], idx[3 * t + 1], idx[3 * t + 2]});
    }
    // Any order of the triangles, each starting at any of its corners.
    std::vector<std::array<std::uint32_t, 3>> tris;
    for (std::size_t t = 0; t < idx.size(); t += 3) {
      std::array<std::uint32_t, 3> tri{idx[t], idx[t + 1], idx[t + 2]};
      std::rotate(tri.begin(), tri.begin() + std::uniform_int_distribution<int>(0, 2)(rng), tri.end());
      tris.push_back(tri);
    }
    std::shuffle(tris.begin(), tris.end(), rng);
    idx.clear();
    for (const auto& tri : tris) idx.insert(idx.end(), tri.begin(), tri.end());
    SCOPED_TRACE(round);
    const std::uint32_t bad = FirstBadVertex(idx, base.positions.size());
    FaceMesh m = Cube().Build();
    bool ok = true;
    try {
      m.Build(base.positions, idx);
    } catch (const FaceMeshError& e) {
      ok = false;
      EXPECT_TRUE(e.kind() == FaceMeshError::Kind::NonManifoldEdge ||
                  e.kind() == FaceMeshError::Kind::InconsistentWinding ||
                  e.kind() == FaceMeshError::Kind::NonManifoldVertex)
          << e.what();
      EXPECT_EQ(e.vertex(), bad) << e.what();
      EXPECT_EQ(m.faceCount(), 0u);
      EXPECT_EQ(m.Validate(), "");
    }
    ASSERT_EQ(ok, bad == kNone);
    if (ok) {
      ++built;
      EXPECT_EQ(m.Validate(), "");
      EXPECT_EQ(m.ToTriangles().indices, idx);
    } else {
      ++refused;
    }
  }
  EXPECT_GT(built, 50);
  EXPECT_GT(refused, 50);
}

TEST(FaceMeshErrors, EmptyInputIsAnEmptyMesh) {
  FaceMesh m = FaceMesh::FromTriangles(std::span<const Vec3>{}, std::span<const std::uint32_t>{});
  EXPECT_EQ(m.faceCount(), 0u);
  m.Average();
  EXPECT_EQ(m.Subdivided().faceCount(), 0u);
  EXPECT_TRUE(m.ToTriangles().indices.empty());
}

// ---- welding and smoothed primitives

TEST(WeldVertices, JoinsCloseVerticesAndDropsCollapsedTriangles) {
  MeshData m;
  m.positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1e-7f, 0, 0}, {1, 1e-7f, 0}, {0, 0, 1}};
  m.indices = {0, 1, 2, 3, 5, 4, 0, 3, 5};  // the last one collapses: 0 and 3 are one vertex
  MeshData w = WeldVertices(m, 1e-5f);
  EXPECT_EQ(w.positions.size(), 4u);
  EXPECT_EQ(w.indices, (std::vector<std::uint32_t>{0, 1, 2, 0, 3, 1}));
}

TEST(SmoothedPrimitive, KeepsTheShapesBoundsAndIsCached) {
  for (PrimitiveShape shape : {PrimitiveShape::Box, PrimitiveShape::RoundedBox, PrimitiveShape::Sphere,
                               PrimitiveShape::Cone, PrimitiveShape::Cylinder, PrimitiveShape::Capsule,
                               PrimitiveShape::Torus, PrimitiveShape::Plane}) {
    SCOPED_TRACE(EnumName(shape));
    PrimitiveDesc plain{shape, {1.2f, 0.8f, 1.0f}, 6, 0.2f};
    PrimitiveDesc smooth = plain;
    smooth.smooth = 2;
    auto p = MakePrimitive(plain), s = MakePrimitive(smooth);
    ASSERT_NE(p, s);
    EXPECT_EQ(s, MakePrimitive(smooth));
    for (int a = 0; a < 3; ++a) {
      EXPECT_NEAR(s->boundsMin[a], p->boundsMin[a], 1e-5f);
      EXPECT_NEAR(s->boundsMax[a], p->boundsMax[a], 1e-5f);
    }
    EXPECT_EQ(s->normals.size(), s->positions.size());
    EXPECT_EQ(s->uvs.size(), s->positions.size());
  }
  // Levels past the limit are the limit.
  PrimitiveDesc three{PrimitiveShape::Box, {1, 1, 1}, 16, 0.1f, 3}, many = three;
  many.smooth = 40;
  EXPECT_EQ(MakePrimitive(three), MakePrimitive(many));
  EXPECT_EQ(MakePrimitive(three)->indices.size(), 6u * 64u * 6u);  // 6 quads, 64 each, 2 triangles each
  PrimitiveDesc none = three;
  none.smooth = -2;
  EXPECT_EQ(MakePrimitive(none), MakePrimitive({PrimitiveShape::Box, {1, 1, 1}}));
}

TEST(SmoothedPrimitive, AShapeFlattenedToNothingStaysPlain) {
  PrimitiveDesc flat{PrimitiveShape::Box, {0, 0, 0}, 16, 0.1f, 2};
  PrimitiveDesc plain = flat;
  plain.smooth = 0;
  EXPECT_EQ(MakePrimitive(flat), MakePrimitive(plain));
}

TEST(SmoothedPrimitive, AMeshFilterAsksForItByField) {
  ComponentRegistry r;
  RegisterMeshComponents(r);
  const ComponentType* t = r.Find("MeshFilter");
  ASSERT_TRUE(t);
  ASSERT_TRUE(t->Field("smooth"));
  EXPECT_EQ(t->Field("smooth")->type->kind, FieldKind::Int);

  Scene scene;
  auto& f = scene.CreateObject("rock").AddComponent<MeshFilter>();
  f.shape = PrimitiveShape::Box;
  auto plain = f.mesh();
  f.smooth = 2;
  auto smooth = f.mesh();
  EXPECT_NE(smooth, plain);
  EXPECT_EQ(smooth, MakePrimitive({PrimitiveShape::Box, {1, 1, 1}, 16, 0.1f, 2}));
  EXPECT_GT(smooth->indices.size(), plain->indices.size());
}

}  // namespace
}  // namespace av
