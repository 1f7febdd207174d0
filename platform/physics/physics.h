#pragma once
// Rigid bodies, colliders, contacts and ray casts.
//
// A collider with no Rigidbody on its object or an ancestor is static. A Rigidbody moves the solid
// colliders of its object and of descendants that have no Rigidbody of their own. A trigger is a
// collider with no contact response: it only reports what enters and leaves it.
//
// Contacts are delivered between physics steps by the PhysicsWorld system (physics_world.h) to the
// components of the collider's object and, when the collider's body sits on an ancestor, to the
// components of the body's object too. Pairs of static colliders never report. A collider that is
// destroyed, disabled or deactivated sends the exits of the pairs it was part of.
//
// Authoring fields are plain members (templates and code may set them at any time); the world picks
// up changes at its next step. Bad values (NaN or infinite velocities, zero or negative sizes) are
// rejected or clamped with a message on stderr, never handed to the simulation.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "platform/scene/math.h"
#include "platform/scene/registry.h"
#include "platform/scene/scene.h"

namespace av {

struct MeshData;
class PhysicsWorld;
class Rigidbody;
struct ColliderState;
struct BodyState;

// A body that falls below this height has left the world: it stops there, still and weightless (one
// message on stderr), until code moves it back above; then it falls again.
constexpr float kWorldFloor = -1000.0f;

enum class CollisionDetectionMode { Discrete = 0, Continuous = 1, ContinuousDynamic = 2, ContinuousSpeculative = 3 };
enum class RigidbodyInterpolation { None = 0, Interpolate = 1, Extrapolate = 2 };
enum class ForceMode { Force = 0, Acceleration = 1, Impulse = 2, VelocityChange = 3 };

// Per-axis freezes, combinable with |.
enum class RigidbodyConstraints : int {
  None = 0,
  FreezePositionX = 2,
  FreezePositionY = 4,
  FreezePositionZ = 8,
  FreezeRotationX = 16,
  FreezeRotationY = 32,
  FreezeRotationZ = 64,
  FreezePosition = 14,
  FreezeRotation = 112,
  FreezeAll = 126,
};
inline RigidbodyConstraints operator|(RigidbodyConstraints a, RigidbodyConstraints b) {
  return static_cast<RigidbodyConstraints>(static_cast<int>(a) | static_cast<int>(b));
}
inline bool HasFlag(RigidbodyConstraints set, RigidbodyConstraints f) {
  return (static_cast<int>(set) & static_cast<int>(f)) == static_cast<int>(f);
}

// ---- contacts

struct ContactPoint {
  Vec3 point{0, 0, 0};
  Vec3 normal{0, 0, 0};  // pointing from the other collider towards the receiver
  float separation = 0;  // negative when penetrating
};

// What a collision handler is told about the other side.
struct Collision {
  Collider* collider = nullptr;     // the other collider
  GameObject* gameObject = nullptr; // its object
  Rigidbody* rigidbody = nullptr;   // its body, if any
  std::vector<ContactPoint> contacts;
  Vec3 relativeVelocity{0, 0, 0};   // the other's velocity minus the receiver's
  Transform* transform() const { return gameObject ? &gameObject->transform() : nullptr; }
};

// ---- colliders

enum class ColliderShape { Box, Sphere, Capsule, Mesh };

// What a collider asks the world to build, in its object's local space (before scale).
struct ShapeDesc {
  ColliderShape shape = ColliderShape::Box;
  Vec3 center{0, 0, 0};
  Vec3 size{1, 1, 1};   // box extents
  float radius = 0.5f;  // sphere, capsule
  float height = 2;     // capsule, caps included
  int direction = 1;    // capsule axis: 0 x, 1 y, 2 z
  const std::vector<Vec3>* vertices = nullptr;  // mesh
  const std::vector<std::uint32_t>* indices = nullptr;
  std::uint64_t meshVersion = 0;
  bool operator==(const ShapeDesc& o) const;
};

class Collider : public Component {
 public:
  bool isTrigger = false;
  AV_FIELDS(Collider, isTrigger)

  ~Collider() override;
  // The body that moves this collider: on its object or the nearest ancestor with one.
  Rigidbody* attachedRigidbody() const;
  virtual ShapeDesc Describe() const = 0;

  void OnEnable() override;
  void OnDisable() override;

 private:
  friend class PhysicsWorld;
  friend struct PhysicsWorldImpl;
  PhysicsWorld* world_ = nullptr;
  ColliderState* state_ = nullptr;
};

class BoxCollider : public Collider {
 public:
  Vec3 center{0, 0, 0};
  Vec3 size{1, 1, 1};
  AV_FIELDS_BASE(BoxCollider, Collider, center, size)
  ShapeDesc Describe() const override;
};

class SphereCollider : public Collider {
 public:
  Vec3 center{0, 0, 0};
  float radius = 0.5f;
  AV_FIELDS_BASE(SphereCollider, Collider, center, radius)
  ShapeDesc Describe() const override;
};

// Height includes both caps; direction 0 = x, 1 = y, 2 = z. Centre and height may change at any
// time: the shape is rebuilt at the next step.
class CapsuleCollider : public Collider {
 public:
  Vec3 center{0, 0, 0};
  float radius = 0.5f;
  float height = 2;
  int direction = 1;
  AV_FIELDS_BASE(CapsuleCollider, Collider, center, radius, height, direction)
  ShapeDesc Describe() const override;
};

// The triangles of the object's MeshFilter, or those given by code (SetMesh, which takes precedence).
// Static: the exact triangles; on a moving body or with `convex`: their convex hull.
class MeshCollider : public Collider {
 public:
  bool convex = false;
  AV_FIELDS_BASE(MeshCollider, Collider, convex)
  void SetMesh(std::vector<Vec3> vertices, std::vector<std::uint32_t> indices);
  ShapeDesc Describe() const override;
  const std::vector<Vec3>& vertices() const { return vertices_; }
  const std::vector<std::uint32_t>& indices() const { return indices_; }

 private:
  std::vector<Vec3> vertices_;
  std::vector<std::uint32_t> indices_;
  std::uint64_t version_ = 0;
  mutable std::shared_ptr<const MeshData> filterMesh_;  // kept alive while it is described
};

// ---- bodies

class Rigidbody : public Component {
 public:
  float mass = 1;
  float drag = 0;
  float angularDrag = 0.05f;
  bool useGravity = true;
  bool isKinematic = false;
  RigidbodyInterpolation interpolation = RigidbodyInterpolation::None;
  CollisionDetectionMode collisionDetection = CollisionDetectionMode::Discrete;
  RigidbodyConstraints constraints = RigidbodyConstraints::None;
  bool detectCollisions = true;
  AV_FIELDS(Rigidbody, mass, drag, angularDrag, useGravity, isKinematic, interpolation,
            collisionDetection, constraints, detectCollisions)

  ~Rigidbody() override;

  Vec3 velocity() const;
  void setVelocity(const Vec3& v);  // non-finite values are rejected
  Vec3 angularVelocity() const;     // radians per second
  void setAngularVelocity(const Vec3& w);
  // Force: mass and step applied; Acceleration: step; Impulse: mass; VelocityChange: added as is.
  void AddForce(const Vec3& f, ForceMode mode = ForceMode::Force);
  void AddTorque(const Vec3& t, ForceMode mode = ForceMode::Force);
  Vec3 position() const;  // the body's pose as simulated
  Quat rotation() const;
  void MovePosition(const Vec3& p);  // kinematic bodies: moves to p at the next step
  bool IsSleeping() const;
  void WakeUp();

  void OnEnable() override;
  void OnDisable() override;

 private:
  friend class PhysicsWorld;
  friend struct PhysicsWorldImpl;
  PhysicsWorld* world_ = nullptr;
  BodyState* state_ = nullptr;
  Vec3 velocity_{0, 0, 0};
  Vec3 angularVelocity_{0, 0, 0};
};

// ---- queries

struct RaycastHit {
  Vec3 point{0, 0, 0};
  Vec3 normal{0, 0, 0};
  float distance = 0;
  Collider* collider = nullptr;
  GameObject* gameObject = nullptr;  // the collider's object
  Rigidbody* rigidbody = nullptr;
  Transform* transform() const { return gameObject ? &gameObject->transform() : nullptr; }
};

constexpr std::uint32_t kAllLayers = 0xffffffffu;

// Queries on the physics world of the running scene (Scene::Current()); empty when it has none.
struct Physics {
  // Every hit along the ray, nearest first. Triggers are included unless includeTriggers is false.
  static std::vector<RaycastHit> RaycastAll(const Vec3& origin, const Vec3& direction, float maxDistance,
                                            std::uint32_t layerMask = kAllLayers, bool includeTriggers = true);
  static bool Raycast(const Vec3& origin, const Vec3& direction, RaycastHit& hit, float maxDistance,
                      std::uint32_t layerMask = kAllLayers, bool includeTriggers = true);

  // The layer collision matrix, shared by all worlds. Every layer collides with every other by default.
  static void IgnoreLayerCollision(int a, int b, bool ignore = true);
  static bool GetIgnoreLayerCollision(int a, int b);
  static void ResetCollisionMatrix();
  static std::string LayerToName(int layer);  // "" when unnamed
  static int NameToLayer(std::string_view name);  // -1 when unknown
};

// Reads the layer names and collision matrix. Format:
//   {"layers": {"0": "Default", "13": "Debris"},
//    "ignore": [["Debris", "Debris"], [13, 4]],
//    "only": {"Tool": ["Dirt"]}}
// Layers are numbers 0..31 or names from "layers"; every pair in "ignore" stops colliding (both ways);
// a layer under "only" meets the layers listed for it and no other (applied after "ignore").
// On an error the matrix is left as it was and the message names what is wrong; returns "" on success.
std::string LoadCollisionMatrix(const nlohmann::json& doc);
std::string LoadCollisionMatrixFile(const std::string& path);

void RegisterPhysicsComponents(ComponentRegistry& r);
// Adds "physics": {"bodies": n, "triggers": n} (active bodies and trigger colliders in the scene).
void DumpPhysics(Scene& scene, nlohmann::json& out);

}  // namespace av

AV_ENUM_NAMES(av::CollisionDetectionMode, {"Discrete", 0}, {"Continuous", 1}, {"ContinuousDynamic", 2},
              {"ContinuousSpeculative", 3});
AV_ENUM_NAMES(av::RigidbodyInterpolation, {"None", 0}, {"Interpolate", 1}, {"Extrapolate", 2});
AV_ENUM_NAMES(av::RigidbodyConstraints, {"None", 0}, {"FreezePositionX", 2}, {"FreezePositionY", 4},
              {"FreezePositionZ", 8}, {"FreezeRotationX", 16}, {"FreezeRotationY", 32},
              {"FreezeRotationZ", 64}, {"FreezePosition", 14}, {"FreezeRotation", 112},
              {"FreezeAll", 126}, {"FreezeRotationAndPositionY", 116});
