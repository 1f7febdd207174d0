/*
 * Merges triangle meshes, recomputes their bounds, and hands out the mesh a MeshFilter stands for.
 * Append bakes a transform into the copied vertices, then refreshes the bounds. A filter builds
 * lazily: mesh() compares the authored fields with the last built description, while a mesh given
 * to SetMesh bypasses that check until it is cleared.
 */
#include "platform/mesh/mesh.h"

#include <algorithm>
#include <limits>

namespace av {

void MeshData::ComputeBounds() {
  if (positions.empty()) {
    boundsMin = boundsMax = Vec3{0, 0, 0};
    return;
  }
  Vec3 lo{std::numeric_limits<float>::max()}, hi{-std::numeric_limits<float>::max()};
  for (const Vec3& p : positions) {
    lo = glm::min(lo, p);
    hi = glm::max(hi, p);
  }
  boundsMin = lo;
  boundsMax = hi;
}

void MeshData::Append(const MeshData& other, const Mat4& transform) {
  const auto base = static_cast<std::uint32_t>(positions.size());
  // Normals need the inverse transpose: with a scale of (2, 1, 1) a plain multiply would tilt them
  // off their surfaces.
  const glm::mat3 normalMatrix = glm::transpose(glm::inverse(glm::mat3(transform)));
  const bool mirrored = glm::determinant(glm::mat3(transform)) < 0;
  positions.reserve(positions.size() + other.positions.size());
  for (const Vec3& p : other.positions) positions.push_back(Vec3(transform * Vec4(p, 1)));
  for (std::size_t i = 0; i < other.positions.size(); ++i) {
    Vec3 n = i < other.normals.size() ? normalMatrix * other.normals[i] : Vec3{0, 1, 0};
    float len = glm::length(n);
    normals.push_back(len > 0 ? n / len : Vec3{0, 1, 0});
    uvs.push_back(i < other.uvs.size() ? other.uvs[i] : Vec2{0, 0});
  }
  // Keep the attribute arrays the same length as the positions even when this mesh had none.
  normals.resize(positions.size(), Vec3{0, 1, 0});
  uvs.resize(positions.size(), Vec2{0, 0});
  for (std::size_t i = 0; i + 2 < other.indices.size(); i += 3) {
    std::uint32_t a = other.indices[i] + base, b = other.indices[i + 1] + base,
                  c = other.indices[i + 2] + base;
    if (mirrored) std::swap(b, c);  // a mirroring transform would turn the faces inside out
    indices.insert(indices.end(), {a, b, c});
  }
  ComputeBounds();
}

const std::shared_ptr<const MeshData>& MeshFilter::mesh() {
  if (custom_) return mesh_;
  PrimitiveDesc want{shape, size, segments, radius, smooth};
  if (!mesh_ || !(want == built_)) {
    auto next = MakePrimitive(want);
    built_ = want;
    // Equal descriptions share a cached mesh, so changing a field the shape ignores, such as the
    // radius of a box, returns the same pointer and leaves the version alone.
    if (next != mesh_) {
      mesh_ = std::move(next);
      ++version_;
    }
  }
  return mesh_;
}

void MeshFilter::SetMesh(std::shared_ptr<const MeshData> m) {
  custom_ = m != nullptr;  // clearing the mesh goes back to the authored primitive
  mesh_ = std::move(m);
  ++version_;
}

void RegisterMeshComponents(ComponentRegistry& r) { r.Register<MeshFilter>("MeshFilter"); }

}  // namespace av
