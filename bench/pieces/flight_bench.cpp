// The flight step of a full back: every piece of a load flying to a walking character at once.
#include <benchmark/benchmark.h>

#include <vector>

#include "character/craft_resource.h"
#include "character/register.h"
#include "platform/scene/scene.h"

namespace av {
namespace {

void RegisterOnce() {
  static bool done = false;
  if (done) return;
  done = true;
  if (!ComponentRegistry::Get().Find("CraftResource")) RegisterCharacterComponents(ComponentRegistry::Get());
}

// One frame of `pieces` flights homing on a back that moves every frame.
void BM_FlightFrame(benchmark::State& state) {
  RegisterOnce();
  const int n = static_cast<int>(state.range(0));
  Scene scene;
  GameObject& player = scene.CreateObject("Player");
  GameObject& back = scene.CreateObject("Backpack", &player.transform());
  std::vector<CraftResource*> pieces;
  for (int i = 0; i < n; ++i) {
    GameObject& o = scene.CreateObject("Piece");
    o.transform().setPosition({static_cast<float>(i % 8), 0, static_cast<float>(i / 8)});
    pieces.push_back(&ComponentRegistry::Get().Add<CraftResource>(o));
  }
  CraftResourceList moving;
  FlightContext ctx;
  int organised = 0;
  ctx.organiseBackpack = [&] { ++organised; };
  float z = 0;
  for (auto _ : state) {
    if (moving.empty()) {
      state.PauseTiming();
      for (int i = 0; i < n; ++i) {
        pieces[i]->transform().SetParent(nullptr, true);
        pieces[i]->transform().setPosition({static_cast<float>(i % 8), 0, static_cast<float>(i / 8)});
        LaunchToBackpack(*pieces[i], back.transform(), i, i % 2 == 0, moving);
      }
      state.ResumeTiming();
    }
    z += 0.05f;
    player.transform().setPosition({0, 0, z});
    MoveCollectedParts(moving, 1.0f / 60, ctx);
    benchmark::DoNotOptimize(moving.data());
  }
  state.SetItemsProcessed(state.iterations() * n);
  state.counters["landings"] = organised;
}
BENCHMARK(BM_FlightFrame)->Arg(16)->Arg(64)->Arg(256);

}  // namespace
}  // namespace av

BENCHMARK_MAIN();
