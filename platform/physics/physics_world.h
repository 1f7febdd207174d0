#pragma once
// The physics system of a scene. Construct it after the scene and destroy it before; it adds and
// removes itself as a SceneSystem and picks up the colliders and bodies that already exist.
//
// Each physics step: bodies and colliders are brought up to date (new, removed, reshaped, moved by
// their transforms, kinematic switches), the simulation advances one fixed step, moving bodies write
// their poses back to their transforms, and the touching pairs are compared with the previous step's
// to deliver enter and exit notifications, pairs in a stable order (by creation of the colliders).
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/physics/physics.h"
#include "platform/scene/scene.h"

namespace av {

struct PhysicsWorldImpl;

class PhysicsWorld : public SceneSystem {
 public:
  explicit PhysicsWorld(Scene& scene);
  ~PhysicsWorld() override;
  PhysicsWorld(const PhysicsWorld&) = delete;
  PhysicsWorld& operator=(const PhysicsWorld&) = delete;

  void PhysicsStep(Scene&) override;
  // One step of `seconds` (the fixed step unless a tool asks otherwise).
  void Step(double seconds = Clock::kFixedStep);
  // Brings the simulation up to date with the scene without advancing it (queries do this first).
  void Sync();

  std::vector<RaycastHit> RaycastAll(const Vec3& origin, const Vec3& direction, float maxDistance,
                                     std::uint32_t layerMask = kAllLayers, bool includeTriggers = true);
  bool Raycast(const Vec3& origin, const Vec3& direction, RaycastHit& hit, float maxDistance,
               std::uint32_t layerMask = kAllLayers, bool includeTriggers = true);

  Vec3 gravity() const;
  void setGravity(const Vec3& g);
  int bodyCount() const;     // active Rigidbody components
  int triggerCount() const;  // active trigger colliders
  Scene& scene() const { return *scene_; }

  // Called by the components.
  void Add(Collider& c);
  void Remove(Collider& c);
  void Add(Rigidbody& b);
  void Remove(Rigidbody& b);
  PhysicsWorldImpl& impl() { return *impl_; }

 private:
  Scene* scene_;
  std::unique_ptr<PhysicsWorldImpl> impl_;
};

}  // namespace av
