// Cost of stepping animated characters: the game's character controller on a seven-part rig, and
// the allocations a frame makes.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench/support/alloc_counter.h"
#include "platform/anim/anim.h"
#include "platform/assets/assets.h"
#include "platform/scene/scene.h"

namespace av {
namespace {

constexpr double kFrame = 1.0 / 60.0;

std::shared_ptr<const AnimatorController> CharacterController() {
  Assets::Get().SetRoot(std::string(AV_SOURCE_DIR) + "/content");
  RegisterAnimAssets(Assets::Get());
  return Assets::Get().Load<AnimatorController>("Animations/Character");
}

Animator& AddCharacter(Scene& scene, const std::shared_ptr<const AnimatorController>& c, int i) {
  GameObject& model = scene.CreateObject("Model");
  GameObject& body = scene.CreateObject("Body", &model.transform());
  scene.CreateObject("Head", &model.transform());
  scene.CreateObject("ArmL", &model.transform());
  GameObject& armR = scene.CreateObject("ArmR", &model.transform());
  scene.CreateObject("ToolHand", &armR.transform());
  scene.CreateObject("LegL", &model.transform());
  scene.CreateObject("LegR", &model.transform());
  (void)body;
  auto& a = model.AddComponent<Animator>();
  a.SetController(c);
  static const char* kStates[] = {"Run", "Mine", "CutWood", "Idle"};
  a.Play(kStates[i % 4], -1, static_cast<float>(i % 10) / 10.0f);
  return a;
}

// One frame of N characters through the scene's AnimSystem (events delivered to no listener).
void BM_AnimFrame(benchmark::State& state) {
  auto c = CharacterController();
  Scene scene;
  for (int i = 0; i < state.range(0); ++i) AddCharacter(scene, c, i);
  scene.Frame(kFrame);
  std::uint64_t allocs = 0, frames = 0;
  for (auto _ : state) {
    const std::uint64_t before = bench::AllocationCount();
    scene.Frame(kFrame);
    allocs += bench::AllocationCount() - before;
    ++frames;
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
  state.counters["allocs/frame"] = static_cast<double>(allocs) / static_cast<double>(frames);
}
BENCHMARK(BM_AnimFrame)->Arg(10)->Arg(100)->Arg(1000);

// One animator stepped directly, without the scene frame around it.
void BM_AnimatorStep(benchmark::State& state) {
  auto c = CharacterController();
  Scene scene;
  Animator& a = AddCharacter(scene, c, 0);
  for (auto _ : state) a.Step(kFrame);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_AnimatorStep);

}  // namespace
}  // namespace av

BENCHMARK_MAIN();
