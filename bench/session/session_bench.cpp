// Island setup (player, island, navigation bake, restore), one frame of play on island 1, and the
// frame of a busy moment of gathering on islands 1 and 3 and as it grows.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "bench/support/headless_game.h"
#include "character/char_collector.h"
#include "character/char_movement.h"
#include "character/craft_resource.h"
#include "core/level_manager.h"
#include "core/root_manager.h"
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

// A busy moment of play: `pieces` in flight to the player's back, 30 * `groves` swaying background
// trees and 10 * `groves` more rocks of loose pieces, on top of the island's own trees and rocks. One
// frame of game and physics work (headless: no drawing).
void GatheringFrame(benchmark::State& state, int island, int pieceCount, int groves) {
  HeadlessGame g("session_bench", [island](PrefsStore& p) { p.SetInt("level", island); });
  Scene& scene = g.scene;
  if (!RootManager::levelManager || RootManager::levelManager->currentLevel() != island) {
    state.SkipWithError("the island asked for did not open");
    return;
  }
  CharCollector* collector = g.gameplay->player.get()->GetComponent<CharCollector>();
  Transform& back = collector->backpack.get()->transform();
  Transform& world = g.gameplay->world.get()->transform();
  GameObject& grove = scene.CreateObject("BenchGrove", &world);
  auto pine = Assets::Get().Load<Template>("Prefabs/Levels/Props/PineTree");
  for (int i = 0; i < 30 * groves; ++i) {
    GameObject& t = Instantiate(*pine, scene, &grove.transform());
    t.transform().setLocalPosition(Vec3(-12.0f + 2.5f * static_cast<float>(i % 10), 0, 16.0f + 2.5f * static_cast<float>(i / 10)));
  }
  ComponentRegistry::Get().Add<TreeSwinger>(grove);
  auto rock = Assets::Get().Load<Template>("Prefabs/Rocks/StoneRock");
  for (int i = 0; i < 10 * groves; ++i)
    Instantiate(*rock, scene, Vec3(-12.0f + 3.0f * static_cast<float>(i % 10), 0, -14.0f - 3.0f * static_cast<float>(i / 10)),
                QuatIdentity());
  auto log = Assets::Get().Load<Template>("Prefabs/Resources/LogCollected");
  std::vector<CraftResource*> pieces;
  for (int i = 0; i < pieceCount; ++i) pieces.push_back(Instantiate(*log, scene).GetComponent<CraftResource>());
  for (int i = 0; i < 10; ++i) scene.Frame(1.0 / 60.0);
  auto launch = [&] {
    const Vec3 from = g.gameplay->player.get()->transform().position() + Vec3(2, 0, 2);
    for (int i = 0; i < pieceCount; ++i) {
      CraftResource& p = *pieces[i];
      p.transform().SetParent(nullptr, true);
      p.transform().setPosition(from + Vec3(0.1f * static_cast<float>(i % 8), 0.1f * static_cast<float>(i / 64),
                                            0.1f * static_cast<float>((i / 8) % 8)));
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
  const auto objects = static_cast<double>(scene.objects().size());
  state.counters["objects"] = objects;
  state.counters["perObject"] =
      benchmark::Counter(objects, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// The busy moment on island 1 and on island 3.
void BM_GatheringFrame(benchmark::State& state) { GatheringFrame(state, static_cast<int>(state.range(0)), 64, 1); }
BENCHMARK(BM_GatheringFrame)->ArgName("island")->Arg(1)->Arg(3)->Unit(benchmark::kMicrosecond);

// How the busy moment grows on island 3: 64, 256 and 1024 pieces in flight against once, twice and
// four times the extra trees and rocks. "objects" counts the scene's objects and "perObject" divides
// the frame by them: a frame that grows no worse than linearly keeps that figure level or falling.
void BM_GatheringGrowth(benchmark::State& state) {
  GatheringFrame(state, 3, static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
}
BENCHMARK(BM_GatheringGrowth)
    ->ArgNames({"pieces", "groves"})
    ->ArgsProduct({{64, 256, 1024}, {1, 2, 4}})
    ->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace av
BENCHMARK_MAIN();
