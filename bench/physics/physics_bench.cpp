// The physics step with settled boxes and idle triggers over static ground: through our layer, and
// the same world built straight on Bullet (the same shapes, masses, damping and sleeping thresholds,
// nothing read back), so that one run gives what the layer costs on top of the simulation.
#include <benchmark/benchmark.h>
#include <btBulletDynamicsCommon.h>

#include <cmath>
#include <memory>
#include <vector>

#include "platform/physics/physics.h"
#include "platform/physics/physics_world.h"

namespace av {
namespace {

constexpr int kZones = 50;
constexpr int kSettleSteps = 400;
constexpr float kStep = static_cast<float>(Clock::kFixedStep);

Vec3 BoxSpot(int i, int side) { return {(i % side) * 1.5f - side * 0.75f, 0.5f, (i / side) * 1.5f - side * 0.75f}; }
Vec3 ZoneSpot(int i) { return {(i % 10) * 8.0f - 40, 1, (i / 10) * 8.0f - 20}; }
int SideOf(int boxes) { return static_cast<int>(std::ceil(std::sqrt(static_cast<double>(boxes)))); }

struct Pile {
  Scene scene;
  std::unique_ptr<PhysicsWorld> world = std::make_unique<PhysicsWorld>(scene);
  explicit Pile(int boxes) {
    GameObject& ground = scene.CreateObject("Ground");
    ground.transform().setPosition({0, -0.5f, 0});
    ground.AddComponent<BoxCollider>().size = {200, 1, 200};
    const int side = SideOf(boxes);
    for (int i = 0; i < boxes; ++i) {
      GameObject& o = scene.CreateObject("Box");
      o.transform().setPosition(BoxSpot(i, side));
      o.AddComponent<BoxCollider>();
      o.AddComponent<Rigidbody>();
    }
    for (int i = 0; i < kZones; ++i) {
      GameObject& t = scene.CreateObject("Zone");
      t.transform().setPosition(ZoneSpot(i));
      auto& c = t.AddComponent<BoxCollider>();
      c.size = {2, 2, 2};
      c.isTrigger = true;
    }
    for (int i = 0; i < kSettleSteps; ++i) world->Step();  // let everything settle
  }
  int sleeping() const {
    int n = 0;
    for (auto* rb : const_cast<Scene&>(scene).FindComponents<Rigidbody>()) n += rb->IsSleeping() ? 1 : 0;
    return n;
  }
};

// The pile as a program on Bullet alone would build it: a static ground body, one box shape shared
// by the boxes, the zones as static objects without contact response.
struct RawPile {
  btDefaultCollisionConfiguration config;
  btCollisionDispatcher dispatcher{&config};
  btDbvtBroadphase broadphase;
  btSequentialImpulseConstraintSolver solver;
  btDiscreteDynamicsWorld world{&dispatcher, &broadphase, &solver, &config};
  btBoxShape groundShape{btVector3(100, 0.5f, 100)};
  btBoxShape boxShape{btVector3(0.5f, 0.5f, 0.5f)};
  btBoxShape zoneShape{btVector3(1, 1, 1)};
  std::vector<std::unique_ptr<btCollisionObject>> objects;

  explicit RawPile(int boxes) {
    world.setGravity(btVector3(0, -9.81f, 0));
    btTransform pose = btTransform::getIdentity();
    pose.setOrigin(btVector3(0, -0.5f, 0));
    btRigidBody::btRigidBodyConstructionInfo groundInfo(0, nullptr, &groundShape);
    groundInfo.m_startWorldTransform = pose;
    Add(std::make_unique<btRigidBody>(groundInfo));
    btVector3 inertia;
    boxShape.calculateLocalInertia(1, inertia);
    // The layer's angular drag of 0.05 per second, as the damping it hands to Bullet.
    const float angularDamping = 1.0f - std::pow(1.0f / (1.0f + 0.05f * kStep), 1.0f / kStep);
    const int side = SideOf(boxes);
    for (int i = 0; i < boxes; ++i) {
      const Vec3 p = BoxSpot(i, side);
      pose.setOrigin(btVector3(p.x, p.y, p.z));
      btRigidBody::btRigidBodyConstructionInfo info(1, nullptr, &boxShape, inertia);
      info.m_startWorldTransform = pose;
      auto body = std::make_unique<btRigidBody>(info);
      body->setDamping(0, angularDamping);
      body->setSleepingThresholds(0.1f, 0.1f);
      Add(std::move(body));
    }
    for (int i = 0; i < kZones; ++i) {
      auto zone = std::make_unique<btCollisionObject>();
      const Vec3 p = ZoneSpot(i);
      pose.setOrigin(btVector3(p.x, p.y, p.z));
      zone->setWorldTransform(pose);
      zone->setCollisionShape(&zoneShape);
      zone->setCollisionFlags(btCollisionObject::CF_STATIC_OBJECT | btCollisionObject::CF_NO_CONTACT_RESPONSE);
      world.addCollisionObject(zone.get());
      objects.push_back(std::move(zone));
    }
    for (int i = 0; i < kSettleSteps; ++i) Step();
  }
  ~RawPile() {
    for (int i = world.getNumCollisionObjects() - 1; i >= 0; --i)
      world.removeCollisionObject(world.getCollisionObjectArray()[i]);
  }
  void Add(std::unique_ptr<btRigidBody> body) {
    world.addRigidBody(body.get());
    objects.push_back(std::move(body));
  }
  void Step() { world.stepSimulation(kStep, 0, kStep); }
  int sleeping() const {
    int n = 0;
    for (auto& o : objects)
      if (btRigidBody::upcast(o.get()) && !o->isStaticObject() && !o->isActive()) ++n;
    return n;
  }
};

void BM_PhysicsStepSettled(benchmark::State& state) {
  Pile pile(static_cast<int>(state.range(0)));
  for (auto _ : state) pile.world->Step();
  state.counters["boxes"] = static_cast<double>(state.range(0));
  state.counters["sleeping"] = pile.sleeping();
}
BENCHMARK(BM_PhysicsStepSettled)->Arg(300)->Arg(3000)->Unit(benchmark::kMicrosecond);

void BM_RawBulletStepSettled(benchmark::State& state) {
  RawPile pile(static_cast<int>(state.range(0)));
  for (auto _ : state) pile.Step();
  state.counters["boxes"] = static_cast<double>(state.range(0));
  state.counters["sleeping"] = pile.sleeping();
}
BENCHMARK(BM_RawBulletStepSettled)->Arg(300)->Arg(3000)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace av

BENCHMARK_MAIN();
