// A frame of island 1 with a storage holding 600 pieces and 60 coins lying on the ground, against
// the same island's frame with neither. The player walks in circles on open ground meanwhile.
#include <benchmark/benchmark.h>

#include <cmath>
#include <stdexcept>

#include "bench/support/headless_game.h"
#include "character/char_collector.h"
#include "character/craft_resource.h"
#include "sources/drop_zone_controller.h"
#include "sources/goods_common.h"

namespace av {
namespace {

// The main scene, headless, with island 1 set up from a store in which its storage stands.
struct Game : HeadlessGame {
  Game() : HeadlessGame("goods_bench", [](PrefsStore& p) { p.SetString("structures", "1-101-1-21-8"); }) {}

  // 600 pieces (wood, stone and gold alike) dropped into the storage by a character, landed.
  int FillStorage() {
    DropZoneController* zone = scene.FindComponent<DropZoneController>();
    if (!zone) throw std::runtime_error("island 1's storage has no drop zone");
    GameObject& carrier = scene.CreateObject("Carrier", &gameplay->world.get()->transform());
    carrier.transform().setPosition(zone->transform().position());
    auto& c = ComponentRegistry::Get().Add<CharCollector>(carrier);
    scene.Frame(1.0 / 60.0);
    const ResourceType kinds[] = {ResourceType::Wood, ResourceType::Stone, ResourceType::Gold};
    for (int i = 0; i < 600; ++i) {
      GameObject& o = Instantiate(*gameplay->resourcePrefabs.at(kinds[i % 3]), scene, &carrier.transform());
      auto* p = o.GetComponent<CraftResource>();
      p->place = ResourcePlace::Backpack;
      c.resources.emplace_back(p);
    }
    zone->DropResources(c.resources, c);
    // Flights start 0.01 s apart and last 2/3 s: all have landed after 7 s.
    for (int i = 0; i < 7 * 60; ++i) scene.Frame(1.0 / 60.0);
    return zone->transform().childCount();
  }
  // 60 coins lying where the market throws them (island 1's beach), ready to be picked up.
  int ScatterCoins() {
    Transform& world = gameplay->world.get()->transform();
    for (int i = 0; i < 60; ++i) {
      GameObject& coin = Instantiate(*SharedCoinTemplate(gameplay), scene,
                                     Vec3(-7.35f + 0.3f * static_cast<float>(i % 10), 0, 15.45f + 0.3f * static_cast<float>(i / 10)),
                                     QuatIdentity(), &world);
      coin.setTag("Coin");
    }
    scene.Frame(1.0 / 60.0);
    int lying = 0;
    for (CoinPiece* c : scene.FindComponents<CoinPiece>()) lying += c->taken ? 0 : 1;
    return lying;
  }
};

// Walking in circles around (x, z) on open ground, away from the storage and the coins.
void Walk(benchmark::State& state, Game& g) {
  g.hooks.pointerDown(360, 640);
  g.scene.Frame(1.0 / 60.0);
  int i = 0;
  for (auto _ : state) {
    const float a = static_cast<float>(i++) * 0.05f;
    g.hooks.pointerMove(360 + 120 * std::cos(a), 640 + 120 * std::sin(a));
    g.scene.Frame(1.0 / 60.0);
  }
  g.hooks.pointerUp(0, 0);
}

void BM_EmptyIslandFrame(benchmark::State& state) {
  Game g;
  Walk(state, g);
}
BENCHMARK(BM_EmptyIslandFrame)->Unit(benchmark::kMicrosecond);

void BM_StorageOf600AndSixtyCoinsFrame(benchmark::State& state) {
  Game g;
  state.counters["stored"] = g.FillStorage();
  state.counters["coins"] = g.ScatterCoins();
  Walk(state, g);
}
BENCHMARK(BM_StorageOf600AndSixtyCoinsFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace av
BENCHMARK_MAIN();
