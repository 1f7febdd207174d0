// Primitive meshes. The builders below emit each triangle with the face's normal at hand and let
// Emit() pick the order, so every face ends up counter-clockwise as the renderer sees it from outside.
#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <tuple>

#include "platform/mesh/face_mesh.h"
#include "platform/mesh/mesh.h"

namespace av {
namespace {

constexpr float kPi = 3.14159265358979f;

class Builder {
 public:
  std::uint32_t V(const Vec3& p, const Vec3& n, const Vec2& uv) {
    m.positions.push_back(p);
    m.normals.push_back(glm::normalize(n));
    m.uvs.push_back(uv);
    return static_cast<std::uint32_t>(m.positions.size() - 1);
  }
  // One triangle. Degenerate triangles (at poles and apexes) are dropped.
  void Tri(std::uint32_t a, std::uint32_t b, std::uint32_t c) {
    const Vec3& pa = m.positions[a];
    Vec3 cr = glm::cross(m.positions[b] - pa, m.positions[c] - pa);
    if (glm::dot(cr, cr) < 1e-14f) return;
    Vec3 n = m.normals[a] + m.normals[b] + m.normals[c];
    // Seen from outside (looking against the normal) with x right and y up in the left-handed view,
    // a counter-clockwise triangle has its right-handed cross product pointing inwards.
    if (glm::dot(cr, n) > 0) std::swap(b, c);
    m.indices.insert(m.indices.end(), {a, b, c});
  }
  void Quad(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d) {
    Tri(a, b, c);
    Tri(a, c, d);
  }
  // A (cols+1) x (rows+1) vertex grid from f(u, v, pos, normal); quads between neighbours.
  template <class F>
  void Grid(int cols, int rows, F f) {
    std::uint32_t base = static_cast<std::uint32_t>(m.positions.size());
    for (int j = 0; j <= rows; ++j)
      for (int i = 0; i <= cols; ++i) {
        float u = float(i) / float(cols), v = float(j) / float(rows);
        Vec3 p, n;
        f(u, v, p, n);
        V(p, n, {u, v});
      }
    auto at = [&](int i, int j) { return base + std::uint32_t(j * (cols + 1) + i); };
    for (int j = 0; j < rows; ++j)
      for (int i = 0; i < cols; ++i) Quad(at(i, j), at(i + 1, j), at(i + 1, j + 1), at(i, j + 1));
  }
  // A flat disc facing `up` (+1 or -1 along y) at height y.
  void Disc(float radius, float y, float up, int segments) {
    std::uint32_t c = V({0, y, 0}, {0, up, 0}, {0.5f, 0.5f});
    for (int i = 0; i <= segments; ++i) {
      float a = 2 * kPi * float(i) / float(segments);
      float s = std::sin(a), co = std::cos(a);
      std::uint32_t k = V({radius * s, y, radius * co}, {0, up, 0}, {0.5f + 0.5f * s, 0.5f + 0.5f * co});
      if (i > 0) Tri(c, k - 1, k);
    }
  }
  MeshData m;
};

Vec3 Ring(float angle) { return {std::sin(angle), 0, std::cos(angle)}; }

MeshData BuildBox(const Vec3& size) {
  Builder b;
  Vec3 h = size * 0.5f;
  for (int axis = 0; axis < 3; ++axis)
    for (float sign : {-1.0f, 1.0f}) {
      Vec3 n{0, 0, 0}, t1{0, 0, 0}, t2{0, 0, 0};
      n[axis] = sign;
      t1[(axis + 1) % 3] = 1;
      t2[(axis + 2) % 3] = 1;
      auto corner = [&](float s1, float s2) { return h * (n + s1 * t1 + s2 * t2); };
      std::uint32_t a = b.V(corner(-1, -1), n, {0, 0}), c = b.V(corner(1, -1), n, {1, 0}),
                    d = b.V(corner(1, 1), n, {1, 1}), e = b.V(corner(-1, 1), n, {0, 1});
      b.Quad(a, c, d, e);
    }
  return std::move(b.m);
}

MeshData BuildPlane(const Vec3& size) {
  Builder b;
  float x = size.x * 0.5f, z = size.z * 0.5f;
  Vec3 up{0, 1, 0};
  b.Quad(b.V({-x, 0, -z}, up, {0, 0}), b.V({x, 0, -z}, up, {1, 0}), b.V({x, 0, z}, up, {1, 1}),
         b.V({-x, 0, z}, up, {0, 1}));
  return std::move(b.m);
}

MeshData BuildCylinder(const Vec3& size, int seg) {
  Builder b;
  float r = size.x * 0.5f, h = size.y * 0.5f;
  b.Grid(seg, 1, [&](float u, float v, Vec3& p, Vec3& n) {
    n = Ring(2 * kPi * u);
    p = n * r + Vec3{0, -h + 2 * h * v, 0};
  });
  b.Disc(r, h, 1, seg);
  b.Disc(r, -h, -1, seg);
  return std::move(b.m);
}

MeshData BuildCone(const Vec3& size, int seg) {
  Builder b;
  float r = size.x * 0.5f, h = size.y * 0.5f;
  // The apex gets one vertex per column (normal at the column's angle) so shading stays smooth.
  b.Grid(seg, 1, [&](float u, float v, Vec3& p, Vec3& n) {
    Vec3 d = Ring(2 * kPi * u);
    n = d * (2 * h) + Vec3{0, r, 0};
    if (glm::dot(n, n) < 1e-12f) n = {0, 1, 0};
    p = d * (r * (1 - v)) + Vec3{0, -h + 2 * h * v, 0};
  });
  b.Disc(r, -h, -1, seg);
  return std::move(b.m);
}

// Latitude rows from the bottom pole to the top pole; the hemispheres are pulled apart by `stretch`
// (a capsule's straight part), the equator row appearing once per hemisphere.
MeshData BuildSphereLike(float r, float stretch, int seg) {
  Builder b;
  int half = std::max(2, seg / 4);
  int rows = 2 * half + (stretch > 0 ? 1 : 0);
  std::uint32_t base = static_cast<std::uint32_t>(b.m.positions.size());
  for (int j = 0; j <= rows; ++j) {
    int k = j <= half ? j : j - (stretch > 0 ? 1 : 0);  // latitude step, repeated at the equator
    float lat = -kPi / 2 + kPi * float(k) / float(2 * half);
    float yOff = stretch > 0 ? (j <= half ? -stretch : stretch) : 0;
    for (int i = 0; i <= seg; ++i) {
      float u = float(i) / float(seg);
      Vec3 d = Ring(2 * kPi * u) * std::cos(lat) + Vec3{0, std::sin(lat), 0};
      b.V(d * r + Vec3{0, yOff, 0}, d, {u, float(j) / float(rows)});
    }
  }
  auto at = [&](int i, int j) { return base + std::uint32_t(j * (seg + 1) + i); };
  for (int j = 0; j < rows; ++j)
    for (int i = 0; i < seg; ++i) b.Quad(at(i, j), at(i + 1, j), at(i + 1, j + 1), at(i, j + 1));
  return std::move(b.m);
}

MeshData BuildRoundedBox(const Vec3& size, float radius, int seg) {
  Vec3 h = size * 0.5f;
  float r = std::clamp(radius, 0.0f, std::min({h.x, h.y, h.z}));
  if (r <= 1e-5f) return BuildBox(size);
  Vec3 inner = h - Vec3{r};
  int k = std::max(1, seg / 4);  // steps around each rounded edge, per face
  // Grid coordinates along one axis of half-extent e: the rounded strips get k steps spaced so the
  // edge's arc is even, the flat middle one step.
  auto coords = [&](float e) {
    std::vector<float> c;
    float in = e - r;
    for (int j = 0; j <= k; ++j) c.push_back(-in - r * std::tan(kPi / 4 * (1 - float(j) / float(k))));
    if (in > 1e-6f)
      for (int j = 0; j <= k; ++j) c.push_back(in + r * std::tan(kPi / 4 * float(j) / float(k)));
    else
      for (int j = 1; j <= k; ++j) c.push_back(r * std::tan(kPi / 4 * float(j) / float(k)));
    return c;
  };
  Builder b;
  for (int axis = 0; axis < 3; ++axis)
    for (float sign : {-1.0f, 1.0f}) {
      int a1 = (axis + 1) % 3, a2 = (axis + 2) % 3;
      std::vector<float> c1 = coords(h[a1]), c2 = coords(h[a2]);
      std::uint32_t base = static_cast<std::uint32_t>(b.m.positions.size());
      for (std::size_t j = 0; j < c2.size(); ++j)
        for (std::size_t i = 0; i < c1.size(); ++i) {
          Vec3 p{0, 0, 0};
          p[axis] = sign * h[axis];
          p[a1] = c1[i];
          p[a2] = c2[j];
          Vec3 c = glm::clamp(p, -inner, inner);
          Vec3 n = glm::normalize(p - c);
          b.V(c + n * r, n,
              {(c1[i] + h[a1]) / (2 * h[a1]), (c2[j] + h[a2]) / (2 * h[a2])});
        }
      auto at = [&](std::size_t i, std::size_t j) {
        return base + static_cast<std::uint32_t>(j * c1.size() + i);
      };
      for (std::size_t j = 0; j + 1 < c2.size(); ++j)
        for (std::size_t i = 0; i + 1 < c1.size(); ++i)
          b.Quad(at(i, j), at(i + 1, j), at(i + 1, j + 1), at(i, j + 1));
    }
  return std::move(b.m);
}

MeshData BuildTorus(float outerDiameter, float tube, int seg) {
  Builder b;
  float outer = outerDiameter * 0.5f;
  float r = std::clamp(tube, 1e-3f, std::max(1e-3f, outer * 0.5f));
  float major = outer - r;
  int tubeSeg = std::max(3, seg / 2);
  b.Grid(seg, tubeSeg, [&](float u, float v, Vec3& p, Vec3& n) {
    Vec3 d = Ring(2 * kPi * u);
    float a = 2 * kPi * v;
    n = d * std::cos(a) + Vec3{0, std::sin(a), 0};
    p = d * major + n * r;
  });
  return std::move(b.m);
}

// Only what a shape reads takes part in its cache key.
PrimitiveDesc Normalised(PrimitiveDesc d) {
  auto clean = [](float v) { return std::isfinite(v) ? std::fabs(v) : 0.0f; };
  d.size = {clean(d.size.x), clean(d.size.y), clean(d.size.z)};
  d.radius = clean(d.radius);
  d.segments = std::clamp(d.segments, 3, 128);
  d.smooth = std::clamp(d.smooth, 0, kMaxSmooth);
  switch (d.shape) {
    case PrimitiveShape::Box: d.segments = 1; d.radius = 0; break;
    case PrimitiveShape::Plane: d.segments = 1; d.radius = 0; d.size.y = 0; break;
    case PrimitiveShape::Cylinder:
    case PrimitiveShape::Cone:
    case PrimitiveShape::Capsule: d.size.z = 0; d.radius = 0; break;
    case PrimitiveShape::Sphere: d.size.y = d.size.z = 0; d.radius = 0; break;
    case PrimitiveShape::Torus: d.size.y = d.size.z = 0; break;
    case PrimitiveShape::RoundedBox: break;
  }
  return d;
}

MeshData Build(const PrimitiveDesc& d) {
  switch (d.shape) {
    case PrimitiveShape::Box: return BuildBox(d.size);
    case PrimitiveShape::Plane: return BuildPlane(d.size);
    case PrimitiveShape::Cylinder: return BuildCylinder(d.size, d.segments);
    case PrimitiveShape::Cone: return BuildCone(d.size, d.segments);
    case PrimitiveShape::Sphere: return BuildSphereLike(d.size.x * 0.5f, 0, d.segments);
    case PrimitiveShape::Capsule: {
      float r = d.size.x * 0.5f;
      return BuildSphereLike(r, std::max(0.0f, d.size.y * 0.5f - r), d.segments);
    }
    case PrimitiveShape::RoundedBox: return BuildRoundedBox(d.size, d.radius, d.segments);
    case PrimitiveShape::Torus: return BuildTorus(d.size.x, d.radius, d.segments);
  }
  return BuildBox(d.size);
}

}  // namespace

std::shared_ptr<const MeshData> MakePrimitive(const PrimitiveDesc& desc) {
  using Key = std::tuple<int, float, float, float, int, float, int>;
  static std::recursive_mutex mutex;  // a smoothed primitive asks for its plain one
  static std::map<Key, std::shared_ptr<const MeshData>> cache;
  PrimitiveDesc d = Normalised(desc);
  Key key{static_cast<int>(d.shape), d.size.x, d.size.y, d.size.z, d.segments, d.radius, d.smooth};
  std::lock_guard lock(mutex);
  auto it = cache.find(key);
  if (it != cache.end()) return it->second;
  std::shared_ptr<const MeshData> mesh;
  if (d.smooth > 0) {
    PrimitiveDesc plainDesc = d;
    plainDesc.smooth = 0;
    auto plain = MakePrimitive(plainDesc);
    if (auto smoothed = SmoothMesh(*plain, d.smooth))
      mesh = std::make_shared<MeshData>(std::move(*smoothed));
    else
      mesh = plain;  // a shape that cannot be smoothed (flattened to nothing) stays plain
  } else {
    auto built = std::make_shared<MeshData>(Build(d));
    built->ComputeBounds();
    mesh = std::move(built);
  }
  cache.emplace(key, mesh);
  return mesh;
}

}  // namespace av
