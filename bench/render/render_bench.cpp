// Frame time with 500 equal pieces and about 200 particles: the whole frame (scene step, gathering,
// GL drawing and presenting, no vsync) in a window at 405 x 720, and the gathering alone headless.
// Run under xvfb-run -a for software GL.
#include <benchmark/benchmark.h>

#include "bench/render/showcase_scene.h"
#include "platform/render/render.h"

namespace {

void RunFrames(benchmark::State& state, bool headless) {
  using namespace av;
  auto render = CreateRenderSystem(RenderConfig{headless, 405, 720, false, false});
  Application::targetFrameRate = -1;
  Application::SetResolution(405, 720, false);
  {
    Scene scene;
    scene.AddSystem(render.get());
    bench::BuildShowcase(scene, {500, true, true, 125, {0, 26, -24}});
    for (int i = 0; i < 90; ++i) scene.Frame(1.0 / 60);  // particles reach their steady count
    for (auto _ : state) {
      render->PumpEvents();
      scene.Frame(1.0 / 60);
      render->Present();
    }
    state.counters["particles"] = render->stats().particles;
    state.counters["draws"] = render->stats().drawCalls;
    state.counters["visible"] = render->stats().visibleRenderers;
    state.counters["headless"] = render->headless();
  }
}

void BM_Frame500ObjectsWindow(benchmark::State& state) { RunFrames(state, false); }
void BM_Frame500ObjectsHeadless(benchmark::State& state) { RunFrames(state, true); }
BENCHMARK(BM_Frame500ObjectsWindow)->Unit(benchmark::kMillisecond)->MinTime(3);
BENCHMARK(BM_Frame500ObjectsHeadless)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
