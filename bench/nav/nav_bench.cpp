// Baking an island, path queries and agents moving per frame.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <random>
#include <vector>

#include "platform/nav/nav.h"
#include "platform/physics/physics.h"

namespace av {
namespace {

// A 60 x 60 island with 40 obstacles laid out by a seeded generator.
struct Island {
  // The scene is declared first because the NavSystem is built from it; members are destroyed in
  // reverse, so the system goes before its scene.
  Scene scene;
  std::unique_ptr<NavSystem> nav = std::make_unique<NavSystem>(scene);
  NavMeshSurface* surface = nullptr;
  Island() {
    GameObject& root = scene.CreateObject("Island");
    surface = &root.AddComponent<NavMeshSurface>();
    GameObject& ground = scene.CreateObject("Ground", &root.transform());
    // A box 1 high centred at -0.5 puts the walkable top at y = 0, spanning -30 to 30 on x and z.
    ground.transform().setPosition({0, -0.5f, 0});
    ground.AddComponent<BoxCollider>().size = {60, 1, 60};
    std::mt19937 rng(7);
    // Centres stay within 26 and sides within 4, so even a turned corner reaches at most 26 + 2.83
    // = 28.83, short of the edge at 30.
    std::uniform_real_distribution<float> pos(-26, 26), size(1, 4);
    for (int i = 0; i < 40; ++i) {
      GameObject& o = scene.CreateObject("Obstacle", &root.transform());
      o.transform().setPosition({pos(rng), 1, pos(rng)});
      o.transform().setEulerAngles({0, pos(rng) * 7, 0});
      o.AddComponent<BoxCollider>().size = {size(rng), 2, size(rng)};
    }
  }
};

void BM_BakeIsland(benchmark::State& state) {
  Island island;
  // The same unchanged obstacles are baked again each time; building the island stays outside the
  // timing.
  for (auto _ : state) benchmark::DoNotOptimize(island.surface->BuildNavMesh());
}
BENCHMARK(BM_BakeIsland)->Unit(benchmark::kMillisecond);

void BM_PathQuery(benchmark::State& state) {
  Island island;
  island.surface->BuildNavMesh();
  std::mt19937 rng(11);
  std::uniform_real_distribution<float> pos(-28, 28);
  std::vector<std::pair<Vec3, Vec3>> pairs;
  // All endpoints are drawn before the loop, so every iteration repeats the same 1000 queries. An
  // endpoint may fall inside an obstacle, as nothing filters them.
  for (int i = 0; i < 1000; ++i) pairs.push_back({{pos(rng), 0, pos(rng)}, {pos(rng), 0, pos(rng)}});
  std::vector<double> times;
  times.reserve(1000 * 64);
  for (auto _ : state) {
    for (auto& p : pairs) {
      const auto t0 = std::chrono::steady_clock::now();
      benchmark::DoNotOptimize(island.surface->FindPath(p.first, p.second));
      // The clock is read before push_back runs, so growth of the vector past its reserve never
      // enters a sample, only the iteration's total.
      times.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
    }
  }
  std::sort(times.begin(), times.end());
  // Sorting makes these plain index lookups: one iteration's 1000 samples give indices 500 and
  // 950.
  state.counters["median_us"] = times[times.size() / 2];
  state.counters["p95_us"] = times[times.size() * 95 / 100];
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * 1000);
}
BENCHMARK(BM_PathQuery)->Unit(benchmark::kMillisecond);

void BM_AgentsPerFrame(benchmark::State& state) {
  Island island;
  island.surface->BuildNavMesh();
  std::mt19937 rng(5);
  std::uniform_real_distribution<float> pos(-28, 28);
  std::vector<NavMeshAgent*> agents;
  for (int i = 0; i < state.range(0); ++i) {
    GameObject& o = island.scene.CreateObject("Bot");
    o.transform().setPosition({pos(rng), 0, pos(rng)});
    agents.push_back(&o.AddComponent<NavMeshAgent>());
  }
  island.nav->Tick(1.0 / 60);
  for (auto* a : agents) a->SetDestination({pos(rng), 0, pos(rng)});
  int frame = 0;
  for (auto _ : state) {
    island.nav->Tick(1.0 / 60);
    // 120 ticks are two seconds of simulated time. The new destinations are set inside the timed
    // loop, so their cost is spread over the reported frames.
    if (++frame % 120 == 0)  // keep them walking
      for (auto* a : agents) a->SetDestination({pos(rng), 0, pos(rng)});
  }
  state.counters["agents"] = static_cast<double>(state.range(0));
}
BENCHMARK(BM_AgentsPerFrame)->Arg(10)->Arg(50)->Arg(100)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace av

BENCHMARK_MAIN();
