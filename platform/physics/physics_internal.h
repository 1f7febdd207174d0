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

// One object of the simulation: a body, a static collider or a trigger volume. A single collider is
// its own shape, placed by `offset` from the pose of the object that carries it (its centre, or a
// child collider's place on its body); several solid colliders of one body share a compound.
struct SimObject {
  std::unique_ptr<btCollisionObject> obj;
  std::unique_ptr<btCollisionShape> shape;
  std::vector<std::unique_ptr<btCollisionShape>> children;
  std::unique_ptr<btTriangleMesh> triangles;
  std::vector<Collider*> colliders;  // compound child i belongs to colliders[i]
  BodyState* body = nullptr;         // the body it moves with, if any
  btTransform offset = btTransform::getIdentity();     // carrier's pose to the simulated pose
  btTransform offsetInv = btTransform::getIdentity();
  bool empty = false;                // a body without solid colliders: collides with nothing
  bool detect = true;                // the body's detectCollisions
  int layer = 0;
  bool inWorld = false;
  // The simulation moves only what is awake. Statics, triggers and kinematic bodies are woken by the
  // world for the step after they were built or moved (`wakeSlot` in the list of those), and sent
  // back to sleep when a step finds them unmoved (`awakeSlot`); dynamic bodies sleep as Bullet says.
  std::uint64_t awakeStep = 0;       // the last step whose contacts it took part in
  int wakeSlot = -1, awakeSlot = -1;
};

struct ColliderState {
  Collider* c = nullptr;
  Transform* t = nullptr;  // c's own transform, kept at hand for the per-step checks
  std::uint64_t serial = 0;
  ShapeDesc desc;
  Vec3 scale{1, 1, 1};
  bool trigger = false;
  BodyState* body = nullptr;
  std::unique_ptr<SimObject> own;  // static colliders and triggers
  Mat4 lastMatrix{0.0f};           // the pose `own` was placed at
  int layer = 0;
  bool shapeDirty = true;
  // The transform's version when it was last read: an unmoved collider skips its scale and pose.
  std::uint32_t seenVersion = ~0u;
  // The simulation object it is part of.
  SimObject* sim() const;
  // A solid part of a body: its place in the body's shape when built, and the transform version it
  // was last compared at (a part moved within its body, a rider settling in a saddle, rebuilds it).
  btTransform inBody = btTransform::getIdentity();
  std::uint32_t inBodyVersion = ~0u;
};

struct BodyState {
  Rigidbody* rb = nullptr;
  Transform* t = nullptr;  // rb's own transform
  std::uint64_t serial = 0;
  SimObject sim;
  btRigidBody* body = nullptr;  // sim.obj as a rigid body, once built
  std::vector<ColliderState*> parts;  // the colliders it moves, solid and trigger
  // What the body was built with.
  float mass = 1, drag = 0, angularDrag = 0;
  bool useGravity = true, isKinematic = false, detect = true;
  CollisionDetectionMode ccd = CollisionDetectionMode::Discrete;
  RigidbodyConstraints constraints = RigidbodyConstraints::None;
  bool dirty = true;
  Mat4 lastWritten{0.0f};
  std::uint32_t seenVersion = ~0u;  // its transform's version when lastWritten was taken
  btTransform lastGood;             // the simulated pose (with the shape's offset)
  Vec3 preStepVelocity{0, 0, 0};    // what contacts that begin this step report
  bool hasTarget = false;
  Vec3 target{0, 0, 0};
  int layer = 0;
};

inline SimObject* ColliderState::sim() const { return own ? own.get() : body ? &body->sim : nullptr; }

}  // namespace av
