// A frame of island 3 with eight worker bots at work (walking, chopping, mining, unloading at the
// storage), and with four bought mounts beside them, against the same island's frame with none, in
// one run. Besides the whole frame, the
// time of the fixed physics steps (the bodies, triggers and contacts) is counted on its own: "game"
// is the frame less that.
#include <benchmark/benchmark.h>

#include <chrono>
#include <stdexcept>

#include "bench/support/headless_game.h"
#include "character/mount.h"
#include "construction/interaction_zone.h"
#include "construction/worker.h"
#include "core/level_manager.h"
#include "platform/nav/nav.h"
#include "platform/physics/physics_world.h"

namespace av {
namespace {

// Stands in for the physics world in the frame and adds up the time of its steps.
class TimedPhysics : public SceneSystem {
 public:
  TimedPhysics(Scene& scene, PhysicsWorld& world) : scene_(scene), world_(world) {
    scene_.RemoveSystem(&world_);
    scene_.AddSystem(this);
  }
  ~TimedPhysics() override {
    scene_.RemoveSystem(this);
    scene_.AddSystem(&world_);
  }
  void PhysicsStep(Scene& s) override {
    const auto t0 = std::chrono::steady_clock::now();
    world_.PhysicsStep(s);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  }
  double seconds = 0;

 private:
  Scene& scene_;
  PhysicsWorld& world_;
};

// Island 3 with its storage and worker house standing.
struct Game : HeadlessGame {
  Game()
      : HeadlessGame("workers_bench", [](PrefsStore& p) {
          p.SetInt("level", 3);
          p.SetString("structures", "1-301-1-0-0,0-302-1-0-0");
        }) {
    for (int i = 0; i < 60; ++i) scene.Frame(1.0 / 60.0);
    if (!RootManager::levelManager || RootManager::levelManager->currentLevel() != 3)
      throw std::runtime_error("island 3 did not load");
  }
  // Twenty seconds of play, so that both islands are measured at the same point of their life
  // (bodies that come to rest, sources growing in).
  void Settle() {
    for (int i = 0; i < 20 * 60; ++i) scene.Frame(1.0 / 60.0);
  }
  // `n` bots on walkable ground about the middle island, woken and at work for a while.
  int AddWorkers(int n) {
    static const Vec3 spots[] = {{-3, 0, 6}, {-3, 0, 10}, {3, 0, -3}, {-4, 0, -2},
                                 {4, 0, 2},  {-2, 0, 2},  {2, 0, -6}, {-4, 0, -5}};
    NavMeshSurface* surface = scene.GetSystem<NavSystem>()->activeSurface();
    auto bot = Assets::Get().Load<Template>("Prefabs/Player/Worker");
    for (int i = 0; i < n; ++i) {
      Vec3 at = spots[i % 8];
      surface->SamplePosition(at, at, 4.0f);
      GameObject& o = Instantiate(*bot, scene, at, QuatIdentity(), &gameplay->world.get()->transform());
      AttachWorker(o, at);
    }
    Settle();
    int working = 0;
    for (Worker* w : scene.FindComponents<Worker>()) working += w->isActive && w->gathered > 0;
    return working;
  }
  // `n` mounts bought from pads of the stable's kind beside the middle island, standing where they
  // were bought (a bought mount waits until the player rides it).
  int AddMounts(int n) {
    static const char* const kinds[] = {"Horse", "Nightmare", "Shire", "Dragon"};
    static const Vec3 spots[] = {{-6, 0, 4}, {6, 0, -2}, {-6, 0, -4}, {5, 0, 5}};
    NavMeshSurface* surface = scene.GetSystem<NavSystem>()->activeSurface();
    auto pad = Assets::Get().Load<Template>("Prefabs/Pads/MountPad");
    int bought = 0;
    for (int i = 0; i < n; ++i) {
      auto look = Assets::Get().Load<Template>(std::string("Prefabs/Mounts/") + kinds[i % 4]);
      Vec3 at = spots[i % 4];
      surface->SamplePosition(at, at, 4.0f);
      GameObject& p = Instantiate(*pad, scene, &gameplay->world.get()->transform());
      p.transform().setPosition(at);
      auto* zone = p.GetComponent<InteractionZone>();
      Mount* m = p.GetComponentInChildren<Mount>(true);
      if (!zone || !m) throw std::runtime_error("the mount pad has no zone or mount");
      zone->uid = m->uid = 900 + i;
      m->name = kinds[i % 4];
      m->canFly = i % 4 == 3;
      GameObject& shape = Instantiate(*look, scene, &m->transform());
      shape.transform().setLocalScale(Vec3(0.465f));
      zone->CompletePurchase(true);
      m->transform().setPosition(at);
      ++bought;
    }
    Settle();
    return bought;
  }
};

void Frames(benchmark::State& state, Game& g) {
  TimedPhysics physics(g.scene, *g.scene.GetSystem<PhysicsWorld>());
  for (auto _ : state) g.scene.Frame(1.0 / 60.0);
  const double frames = static_cast<double>(state.iterations());
  state.counters["physics_us"] = physics.seconds * 1e6 / frames;
  state.counters["workers"] = static_cast<double>(g.scene.FindComponents<Worker>().size());
}

void BM_Island3NoWorkersFrame(benchmark::State& state) {
  Game g;
  g.Settle();
  Frames(state, g);
}
BENCHMARK(BM_Island3NoWorkersFrame)->Unit(benchmark::kMicrosecond)->MinTime(3.0);

void BM_Island3EightWorkersFrame(benchmark::State& state) {
  Game g;
  state.counters["working"] = g.AddWorkers(8);
  Frames(state, g);
}
BENCHMARK(BM_Island3EightWorkersFrame)->Unit(benchmark::kMicrosecond)->MinTime(3.0);

void BM_Island3EightWorkersFourMountsFrame(benchmark::State& state) {
  Game g;
  state.counters["working"] = g.AddWorkers(8);
  state.counters["mounts"] = g.AddMounts(4);
  Frames(state, g);
}
BENCHMARK(BM_Island3EightWorkersFourMountsFrame)->Unit(benchmark::kMicrosecond)->MinTime(3.0);

}  // namespace
}  // namespace av
BENCHMARK_MAIN();
