// Template parsing and instantiation: a building site of forty generated blocks, each block a
// nested template, with a component on every block and references back to the root.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "platform/assets/assets.h"

namespace av {
namespace {

// Stands in for a game component: one number, one integer, one colour and one object reference, so
// reading a template has several kinds of field to fill.
class Block : public Component {
 public:
  float weight = 1;
  int order = 0;
  Color tint;
  Weak<GameObject> site;
  AV_FIELDS(Block, weight, order, tint, site)
};

struct Content {
  std::filesystem::path root;
  Content() {
    ComponentRegistry::Get().Register<Block>("Block");
    // The process id keeps two runs at the same time out of each other's folder, which the
    // destructor deletes whole.
    root = std::filesystem::temp_directory_path() / ("av_assets_bench_" + std::to_string(::getpid()));
    std::filesystem::create_directories(root / "Prefabs");
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before anything loads it.
    std::ofstream(root / "Prefabs/Block.json") << R"({"name": "Block", "scale": [1, 0.5, 1],
      "components": [{"type": "Block", "weight": 2, "tint": "#A0522D"}],
      "children": [{"name": "Mesh"}, {"name": "Edge", "position": [0, 0.25, 0]}]})";
    // The grid gives 5 * 4 * 2 = 40 blocks, and each one's `site` names the id of the root object.
    std::ofstream(root / "Prefabs/Site.json") << R"({"name": "Site", "id": "site", "tag": "Structure",
      "children": [
        {"name": "Blocks", "children": [
          {"generate": "grid", "count": [5, 4, 2], "spacing": [1, 0.5, 1],
           "item": {"template": "Prefabs/Block", "name": "Block{i}", "id": "b{i}",
                    "components": [{"type": "Block", "site": "site"}]}}]},
        {"name": "Building", "active": false}
      ]})";
    Assets::Get().SetRoot(root);
  }
  ~Content() { std::filesystem::remove_all(root); }
};

// Built on the first call and kept until the program exits; each benchmark calls it before its
// first load, since it also sets the asset root.
Content& Fixture() {
  static Content c;
  return c;
}

void BM_ParseSiteTemplate(benchmark::State& state) {
  Fixture();
  // Read and parsed once outside the loop, so the timing leaves out the disk and the JSON text.
  const auto text = nlohmann::json::parse(std::ifstream(Fixture().root / "Prefabs/Site.json"));
  Assets::Get().Load<Template>("Prefabs/Block");  // the nested template is cached, as in the game
  for (auto _ : state) {
    auto t = ParseTemplate(text, "Prefabs/Site", "Site.json");
    benchmark::DoNotOptimize(t);
  }
  // 40 is the block count of Site.json's grid; change both together.
  state.SetItemsProcessed(state.iterations() * 40);
}
BENCHMARK(BM_ParseSiteTemplate);

void BM_InstantiateSite(benchmark::State& state) {
  Fixture();
  auto t = Assets::Get().Load<Template>("Prefabs/Site");
  Scene scene;
  for (auto _ : state) {
    GameObject& root = Instantiate(*t, scene);
    benchmark::DoNotOptimize(&root);
    state.PauseTiming();
    // Removed with the clock stopped, so only instantiation is timed and the scene doesn't grow
    // from one iteration to the next.
    scene.DestroyImmediate(&root);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * t->nodeCount);
}
BENCHMARK(BM_InstantiateSite);

void BM_CachedLoad(benchmark::State& state) {
  Fixture();
  // Fills the cache first, so that the loop doesn't time a parse.
  Assets::Get().Load<Template>("Prefabs/Site");
  for (auto _ : state) benchmark::DoNotOptimize(Assets::Get().Load<Template>("Prefabs/Site"));
}
BENCHMARK(BM_CachedLoad);

}  // namespace
}  // namespace av

BENCHMARK_MAIN();
