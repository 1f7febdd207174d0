/*
 * Describes colliders as plain values that can be compared to detect a change, and keeps the one
 * layer matrix that every physics world shares. Describe copies a collider's current fields, while
 * mesh data is passed by pointer with a version beside it. Layer queries read the shared matrix,
 * and each edit, reset or successful load raises its version so that readers can tell it changed.
 * Loading builds a separate matrix and installs it only once the whole document has been accepted.
 */
#include <array>
#include <cstdint>
#include <utility>
#include <vector>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "platform/mesh/mesh.h"
#include "platform/physics/physics.h"
#include "platform/physics/physics_world.h"

namespace av {

// Mesh arrays are compared by address, not content, so new data in the same vector shows only
// through meshVersion.
bool ShapeDesc::operator==(const ShapeDesc& o) const {
  return shape == o.shape && center == o.center && size == o.size && radius == o.radius && height == o.height &&
         direction == o.direction && vertices == o.vertices && indices == o.indices && meshVersion == o.meshVersion;
}

ShapeDesc BoxCollider::Describe() const {
  ShapeDesc d;
  d.shape = ColliderShape::Box;
  d.center = center;
  d.size = size;
  return d;
}

ShapeDesc SphereCollider::Describe() const {
  ShapeDesc d;
  d.shape = ColliderShape::Sphere;
  d.center = center;
  d.radius = radius;
  return d;
}

ShapeDesc CapsuleCollider::Describe() const {
  ShapeDesc d;
  d.shape = ColliderShape::Capsule;
  d.center = center;
  d.radius = radius;
  d.height = height;
  d.direction = direction;
  return d;
}

void MeshCollider::SetMesh(std::vector<Vec3> vertices, std::vector<std::uint32_t> indices) {
  vertices_ = std::move(vertices);
  indices_ = std::move(indices);
  // The member vectors keep their addresses when refilled, so without this step the new
  // description would equal the old one.
  ++version_;
}

// The returned pointers are borrowed from this collider or from filterMesh_, so a later SetMesh or
// Describe can invalidate them.
ShapeDesc MeshCollider::Describe() const {
  ShapeDesc d;
  d.shape = ColliderShape::Mesh;
  if (vertices_.empty()) {
    if (auto* mf = gameObject().GetComponent<MeshFilter>()) {
      // Holding the shared pointer in a member keeps positions and indices alive after this
      // function returns.
      filterMesh_ = mf->mesh();
      if (filterMesh_) {
        d.vertices = &filterMesh_->positions;
        // Null indices mean that only the points count, as a convex hull needs no triangles.
        d.indices = convex ? nullptr : &filterMesh_->indices;
        d.meshVersion = mf->version();
        return d;
      }
    }
  }
  // Also reached when there is no filter or it has no mesh; the description then points to an
  // empty vertex list, not to null.
  d.vertices = &vertices_;
  d.indices = convex ? nullptr : &indices_;
  d.meshVersion = version_;
  return d;
}

// ---- layer collision matrix

namespace {
// Bit b of mask[a] is set when layers a and b collide. Writers change both mask[a] and mask[b], so
// the answer doesn't depend on argument order.
struct LayerMatrix {
  std::array<std::uint32_t, 32> mask;
  std::array<std::string, 32> names;
  std::uint64_t version = 1;
  LayerMatrix() { Reset(); }
  void Reset() {
    mask.fill(0xffffffffu);
    names.fill("");
    names[0] = "Default";
    // Counts on instead of restarting, so a reset is also seen as a change.
    ++version;
  }
};
LayerMatrix& Matrix() {
  static LayerMatrix m;
  return m;
}
bool ValidLayer(int l) { return l >= 0 && l < 32; }
}  // namespace

bool LayersCollide(int a, int b) {
  // Layers out of range collide with everything; the check also keeps the index and the shift
  // below 32.
  if (!ValidLayer(a) || !ValidLayer(b)) return true;
  return (Matrix().mask[a] >> b) & 1u;
}
std::uint64_t CollisionMatrixVersion() { return Matrix().version; }

void Physics::IgnoreLayerCollision(int a, int b, bool ignore) {
  if (!ValidLayer(a) || !ValidLayer(b)) return;
  auto& m = Matrix();
  if (ignore) {
    m.mask[a] &= ~(1u << b);
    m.mask[b] &= ~(1u << a);
  } else {
    m.mask[a] |= 1u << b;
    m.mask[b] |= 1u << a;
  }
  ++m.version;
}
bool Physics::GetIgnoreLayerCollision(int a, int b) { return !LayersCollide(a, b); }
void Physics::ResetCollisionMatrix() { Matrix().Reset(); }
std::string Physics::LayerToName(int layer) { return ValidLayer(layer) ? Matrix().names[layer] : std::string(); }
// The lowest layer wins when names repeat, and an empty name finds nothing because unnamed layers
// are skipped.
int Physics::NameToLayer(std::string_view name) {
  for (int i = 0; i < 32; ++i)
    if (!Matrix().names[i].empty() && Matrix().names[i] == name) return i;
  return -1;
}

std::string LoadCollisionMatrix(const nlohmann::json& doc) {
  if (!doc.is_object()) return "collision matrix: expected an object";
  // Starts from the defaults, not from the current matrix, so a successful load also drops earlier
  // IgnoreLayerCollision calls.
  LayerMatrix m;
  m.version = Matrix().version;
  if (doc.contains("layers")) {
    const auto& layers = doc["layers"];
    if (!layers.is_object()) return "collision matrix: \"layers\" must be an object of number to name";
    for (auto it = layers.begin(); it != layers.end(); ++it) {
      int idx = -1;
      try {
        std::size_t used = 0;
        idx = std::stoi(it.key(), &used);
        // stoi stops at the first non-digit: "13x" gives 13 with used 2 of 3 characters, and is
        // rejected.
        if (used != it.key().size()) idx = -1;
      } catch (...) {
        idx = -1;
      }
      if (!ValidLayer(idx)) return "collision matrix: layer \"" + it.key() + "\" is not a number from 0 to 31";
      if (!it.value().is_string()) return "collision matrix: name of layer " + it.key() + " must be a string";
      m.names[idx] = it.value().get<std::string>();
    }
  }
  // Names are looked up in the matrix being built, so "layers" has to be read before this is used.
  // "Default" works even without that section.
  auto layerOf = [&](const nlohmann::json& v, int& out) {
    if (v.is_number_integer()) {
      out = v.get<int>();
      return ValidLayer(out);
    }
    if (v.is_string()) {
      for (int i = 0; i < 32; ++i)
        if (!m.names[i].empty() && m.names[i] == v.get<std::string>()) {
          out = i;
          return true;
        }
    }
    return false;
  };
  if (doc.contains("ignore")) {
    const auto& ig = doc["ignore"];
    if (!ig.is_array()) return "collision matrix: \"ignore\" must be a list of layer pairs";
    for (std::size_t i = 0; i < ig.size(); ++i) {
      const auto& p = ig[i];
      int a = -1, b = -1;
      if (!p.is_array() || p.size() != 2 || !layerOf(p[0], a) || !layerOf(p[1], b))
        return "collision matrix: \"ignore\" entry " + std::to_string(i) + " is not a pair of known layers: " + p.dump();
      m.mask[a] &= ~(1u << b);
      m.mask[b] &= ~(1u << a);
    }
  }
  if (doc.contains("only")) {
    // A layer that meets only the layers listed for it (itself included only when listed). The
    // limits are cut first and the listed pairs restored after, so the entries' order does not matter.
    const auto& only = doc["only"];
    if (!only.is_object()) return "collision matrix: \"only\" must be an object of layer to a list of layers";
    std::vector<std::pair<int, std::uint32_t>> limits;
    for (auto it = only.begin(); it != only.end(); ++it) {
      int a = -1;
      // JSON keys are strings, so the key is tried as a name first and as a number only after
      // that.
      if (!layerOf(nlohmann::json(it.key()), a)) {
        std::size_t used = 0;
        try {
          a = std::stoi(it.key(), &used);
        } catch (...) {
          a = -1;
        }
        if (used != it.key().size() || !ValidLayer(a))
          return "collision matrix: \"only\" names an unknown layer \"" + it.key() + "\"";
      }
      if (!it.value().is_array()) return "collision matrix: \"only\" of \"" + it.key() + "\" must be a list of layers";
      std::uint32_t meets = 0;
      for (const auto& v : it.value()) {
        int b = -1;
        if (!layerOf(v, b)) return "collision matrix: \"only\" of \"" + it.key() + "\" lists an unknown layer: " + v.dump();
        // Layers 4 and 13 give 16 + 8192 = 8208; an empty list gives 0, and the layer then meets
        // nothing by its own entry.
        meets |= 1u << b;
      }
      limits.emplace_back(a, meets);
    }
    for (const auto& [a, meets] : limits)
      for (int x = 0; x < 32; ++x) {
        m.mask[a] &= ~(1u << x);
        m.mask[x] &= ~(1u << a);
      }
    // A pair survives if either side lists it, and a listed pair collides again even if "ignore"
    // had cut it.
    for (const auto& [a, meets] : limits)
      for (int x = 0; x < 32; ++x)
        if (meets & (1u << x)) {
          m.mask[a] |= 1u << x;
          m.mask[x] |= 1u << a;
        }
  }
  // Counted from the shared version, since the new matrix's own counter could repeat a number
  // readers have already seen.
  m.version = Matrix().version + 1;
  Matrix() = m;
  return "";
}

std::string LoadCollisionMatrixFile(const std::string& path) {
  std::ifstream in(path);
  if (!in) return "collision matrix: cannot open " + path;
  std::stringstream ss;
  ss << in.rdbuf();
  // The false argument turns parse exceptions off; bad input comes back as a discarded value
  // instead.
  nlohmann::json doc = nlohmann::json::parse(ss.str(), nullptr, false);
  if (doc.is_discarded()) return "collision matrix: " + path + " is not valid JSON";
  std::string err = LoadCollisionMatrix(doc);
  return err.empty() ? err : err + " (" + path + ")";
}

// ---- registration and dump

void RegisterPhysicsComponents(ComponentRegistry& r) {
  r.Register<Rigidbody>("Rigidbody");
  // Collider itself is abstract and can't be created, so just the concrete shapes are registered.
  r.Register<BoxCollider>("BoxCollider");
  r.Register<SphereCollider>("SphereCollider");
  r.Register<CapsuleCollider>("CapsuleCollider");
  r.Register<MeshCollider>("MeshCollider");
}

void DumpPhysics(Scene& scene, nlohmann::json& out) {
  int bodies = 0, triggers = 0;
  for (auto* b : scene.FindComponents<Rigidbody>()) {
    (void)b;
    ++bodies;
  }
  for (auto* c : scene.FindComponents<Collider>())
    if (c->isTrigger) ++triggers;
  // Replaces an earlier "physics" entry and leaves the other keys of out alone.
  out["physics"] = {{"bodies", bodies}, {"triggers", triggers}};
}

}  // namespace av
