// The physics step with settled boxes and idle triggers over static ground.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

#include "platform/physics/physics.h"
#include "platform/physics/physics_world.h"

namespace av {
namespace {

struct Pile {
  Scene scene;
  std::unique_ptr<PhysicsWorld> world = std::make_unique<PhysicsWorld>(scene);
  explicit Pile(int boxes) {
    GameObject& ground = scene.CreateObject("Ground");
    ground.transform().setPosition({0, -0.5f, 0});
    ground.AddComponent<BoxCollider>().size = {200, 1, 200};
    const int side = static_cast<int>(std::ceil(std::sqrt(static_cast<double>(boxes))));
    for (int i = 0; i < boxes; ++i) {
      GameObject& o = scene.CreateObject("Box");
      o.transform().setPosition({(i % side) * 1.5f - side * 0.75f, 0.5f, (i / side) * 1.5f - side * 0.75f});
      o.AddComponent<BoxCollider>();
      o.AddComponent<Rigidbody>();
    }
    for (int i = 0; i < 50; ++i) {
      GameObject& t = scene.CreateObject("Zone");
      t.transform().setPosition({(i % 10) * 8.0f - 40, 1, (i / 10) * 8.0f - 20});
      auto& c = t.AddComponent<BoxCollider>();
      c.size = {2, 2, 2};
      c.isTrigger = true;
    }
    for (int i = 0; i < 400; ++i) world->Step();  // let everything settle
  }
};

void BM_PhysicsStepSettled(benchmark::State& state) {
  Pile pile(static_cast<int>(state.range(0)));
  for (auto _ : state) pile.world->Step();
  state.counters["boxes"] = static_cast<double>(state.range(0));
}
BENCHMARK(BM_PhysicsStepSettled)->Arg(300)->Arg(3000)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace av

BENCHMARK_MAIN();
