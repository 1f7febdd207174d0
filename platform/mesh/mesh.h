#pragma once
// Triangle meshes made from primitives, shared by rendering, mesh colliders and the navigation bake.
// Positions are in the owning object's local space. Winding: counter-clockwise seen from outside in
// the left-handed view the renderer uses (x right, y up, z forward).
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/scene/math.h"
#include "platform/scene/registry.h"

namespace av {

struct MeshData {
  std::vector<Vec3> positions;
  std::vector<Vec3> normals;
  std::vector<Vec2> uvs;
  std::vector<std::uint32_t> indices;  // triangles
  Vec3 boundsMin{0, 0, 0}, boundsMax{0, 0, 0};
  void ComputeBounds();
  void Append(const MeshData& other, const Mat4& transform);
};

enum class PrimitiveShape { Box, Cylinder, Cone, Sphere, Capsule, Plane, RoundedBox, Torus };

// A primitive's description as authored: shape, size (box extents; cylinder/cone/capsule: x = diameter,
// y = height; sphere: x = diameter; plane: x, z; torus: x = outer diameter), segment count and radius
// (rounded box: corner radius; torus: radius of the tube). Every shape is centred on the origin
// except the plane, which lies in y = 0 facing +y. Segments are clamped to 3..128.
// `smooth` rounds the shape off with that many levels of subdivision (face_mesh.h, 0..3, each level
// about four times the triangles), scaled back to the shape's own bounds: a coarse box with
// "smooth": 2 becomes a pebble of the box's size. Built once per description when first asked for.
struct PrimitiveDesc {
  PrimitiveShape shape = PrimitiveShape::Box;
  Vec3 size{1, 1, 1};
  int segments = 16;
  float radius = 0.1f;
  int smooth = 0;
  bool operator==(const PrimitiveDesc&) const = default;
};
constexpr int kMaxSmooth = 3;

// Cached by description: equal primitives share one mesh.
std::shared_ptr<const MeshData> MakePrimitive(const PrimitiveDesc& d);

// The mesh of an object. Authored as a primitive; code may set any mesh.
class MeshFilter : public Component {
 public:
  PrimitiveShape shape = PrimitiveShape::Box;
  Vec3 size{1, 1, 1};
  int segments = 16;
  float radius = 0.1f;
  int smooth = 0;  // levels of subdivision (PrimitiveDesc)
  AV_FIELDS(MeshFilter, shape, size, segments, radius, smooth)

  const std::shared_ptr<const MeshData>& mesh();
  void SetMesh(std::shared_ptr<const MeshData> m);
  std::uint64_t version() const { return version_; }  // changes when the mesh changes

 private:
  std::shared_ptr<const MeshData> mesh_;
  PrimitiveDesc built_;
  bool custom_ = false;
  std::uint64_t version_ = 0;
};

void RegisterMeshComponents(ComponentRegistry& r);

}  // namespace av

AV_ENUM_NAMES(av::PrimitiveShape, {"Box", 0}, {"Cylinder", 1}, {"Cone", 2}, {"Sphere", 3},
              {"Capsule", 4}, {"Plane", 5}, {"RoundedBox", 6}, {"Torus", 7});
