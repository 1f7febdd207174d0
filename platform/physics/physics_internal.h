#pragma once
// Inside the physics module only: the records that tie components to the simulation.
#include <BulletCollision/NarrowPhaseCollision/btRaycastCallback.h>
#include <btBulletDynamicsCommon.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/physics/physics.h"
#include "platform/physics/physics_world.h"

namespace av {

// One object of the simulation: a body's compound, a static collider or a trigger volume.
struct SimObject {
  std::unique_ptr<btCollisionObject> obj;
  std::unique_ptr<btCollisionShape> shape;
  std::vector<std::unique_ptr<btCollisionShape>> children;
  std::unique_ptr<btTriangleMesh> triangles;
  std::vector<Collider*> colliders;  // compound child i belongs to colliders[i]
  BodyState* body = nullptr;         // the body it moves with, if any
  bool empty = false;                // a body without solid colliders: collides with nothing
  bool detect = true;                // the body's detectCollisions
  int layer = 0;
  bool inWorld = false;
};

struct ColliderState {
  Collider* c = nullptr;
  std::uint64_t serial = 0;
  ShapeDesc desc;
  Vec3 scale{1, 1, 1};
  bool trigger = false;
  BodyState* body = nullptr;
  Transform* boundParent = nullptr;
  std::unique_ptr<SimObject> own;  // static colliders and triggers
  Mat4 lastMatrix{0.0f};
  int layer = 0;
  bool shapeDirty = true;
  // The transform's version when its scale (shape loop) and its pose (pose loop) were last read:
  // an unmoved collider skips both reads.
  std::uint32_t scaleVersion = ~0u, poseVersion = ~0u;
};

struct BodyState {
  Rigidbody* rb = nullptr;
  std::uint64_t serial = 0;
  SimObject sim;
  btRigidBody* body = nullptr;  // sim.obj as a rigid body, once built
  // What the body was built with.
  float mass = 1, drag = 0, angularDrag = 0;
  bool useGravity = true, isKinematic = false, detect = true;
  CollisionDetectionMode ccd = CollisionDetectionMode::Discrete;
  RigidbodyConstraints constraints = RigidbodyConstraints::None;
  bool dirty = true;
  Mat4 lastWritten{0.0f};
  btTransform lastGood;
  Vec3 preStepVelocity{0, 0, 0};  // what contacts that begin this step report
  bool hasTarget = false;
  Vec3 target{0, 0, 0};
  int layer = 0;
};

}  // namespace av
