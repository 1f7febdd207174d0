// Island setup (player, island, navigation bake, restore) and one frame of play on island 1.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "bench/support/headless_game.h"
#include "character/char_collector.h"
#include "character/char_movement.h"
#include "character/craft_resource.h"
#include "sources/tree_swinger.h"

namespace av {
namespace {

// The main scene, headless, with island 1 set up and the game started.
struct Game : HeadlessGame {
  Game() : HeadlessGame("session_bench") {}
};

void BM_SetupGameIsland1(benchmark::State& state) {
  Game g;
  for (auto _ : state) {
    state.PauseTiming();
    g.gameplay->EndSession();
    g.scene.Frame(1.0 / 60.0);  // the old island and player are freed
    state.ResumeTiming();
    g.gameplay->SetupGame(1);
    benchmark::DoNotOptimize(g.gameplay->world.get());
  }
}
BENCHMARK(BM_SetupGameIsland1)->Unit(benchmark::kMillisecond);

// Walking in circles on island 1: pointer reading, movement and ground probe, physics, tweens.
void BM_PlayFrame(benchmark::State& state) {
  Game g;
  g.hooks.pointerDown(360, 640);
  g.scene.Frame(1.0 / 60.0);
  int i = 0;
  for (auto _ : state) {
    const float a = static_cast<float>(i++) * 0.05f;
    g.hooks.pointerMove(360 + 120 * std::cos(a), 640 + 120 * std::sin(a));
    g.scene.Frame(1.0 / 60.0);
  }
  g.hooks.pointerUp(0, 0);
  state.counters["x"] = g.gameplay->player.get() ? g.gameplay->player->transform().position().x : 0;
}
BENCHMARK(BM_PlayFrame)->Unit(benchmark::kMicrosecond);

// A busy moment of play: 64 pieces in flight to the player's back, 30 swaying background trees and
// 10 more rocks of loose pieces, on top of island 1's own trees and rocks. One frame of game and
// physics work (headless: no drawing).
void BM_GatheringFrame(benchmark::State& state) {
  Game g;
  Scene& scene = g.scene;
  CharCollector* collector = g.gameplay->player.get()->GetComponent<CharCollector>();
  Transform& back = collector->backpack.get()->transform();
  Transform& world = g.gameplay->world.get()->transform();
  GameObject& grove = scene.CreateObject("BenchGrove", &world);
  auto pine = Assets::Get().Load<Template>("Prefabs/Levels/Props/PineTree");
  for (int i = 0; i < 30; ++i) {
    GameObject& t = Instantiate(*pine, scene, &grove.transform());
    t.transform().setLocalPosition(Vec3(-12.0f + 2.5f * static_cast<float>(i % 10), 0, 16.0f + 2.5f * static_cast<float>(i / 10)));
  }
  ComponentRegistry::Get().Add<TreeSwinger>(grove);
  auto rock = Assets::Get().Load<Template>("Prefabs/Rocks/StoneRock");
  for (int i = 0; i < 10; ++i)
    Instantiate(*rock, scene, Vec3(-12.0f + 3.0f * static_cast<float>(i), 0, -14.0f), QuatIdentity());
  auto log = Assets::Get().Load<Template>("Prefabs/Resources/LogCollected");
  std::vector<CraftResource*> pieces;
  for (int i = 0; i < 64; ++i) pieces.push_back(Instantiate(*log, scene).GetComponent<CraftResource>());
  for (int i = 0; i < 10; ++i) scene.Frame(1.0 / 60.0);
  auto launch = [&] {
    const Vec3 from = g.gameplay->player.get()->transform().position() + Vec3(2, 0, 2);
    for (int i = 0; i < 64; ++i) {
      CraftResource& p = *pieces[i];
      p.transform().SetParent(nullptr, true);
      p.transform().setPosition(from + Vec3(0.1f * static_cast<float>(i % 8), 0, 0.1f * static_cast<float>(i / 8)));
      LaunchToBackpack(p, back, i, i % 2 == 0, collector->movingResources);
    }
  };
  launch();
  // Walk in circles meanwhile, so the pieces home on a moving back.
  g.hooks.pointerDown(360, 640);
  int frame = 0;
  std::int64_t inFlight = 0;
  for (auto _ : state) {
    if (collector->movingResources.empty()) {
      state.PauseTiming();
      launch();
      state.ResumeTiming();
    }
    inFlight += static_cast<std::int64_t>(collector->movingResources.size());
    const float a = static_cast<float>(frame++) * 0.05f;
    g.hooks.pointerMove(360 + 120 * std::cos(a), 640 + 120 * std::sin(a));
    scene.Frame(1.0 / 60.0);
  }
  g.hooks.pointerUp(0, 0);
  state.counters["piecesInFlight"] = benchmark::Counter(static_cast<double>(inFlight), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_GatheringFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace av
BENCHMARK_MAIN();
