// Frames of the real game in a window while the finger drags: island 1 in play, the player walking
// in circles after the pointer. Each frame's own time is measured (events, the game's step, drawing
// and the swap; the frame pacer's wait is switched off), and the median and the worst frame are
// reported as frames per second. Needs a display: scripts/bench runs it under xvfb-run -a, where
// GL is the software rasterizer.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "app/game_app.h"
#include "app/options.h"
#include "app/scenario.h"
#include "app/state_dump.h"
#include "app/systems.h"
#include "core/player_preferences.h"
#include "platform/assets/assets.h"
#include "platform/assets/template.h"
#include "platform/input/screen.h"
#include "platform/prefs/prefs.h"
#include "platform/render/render.h"
#include "platform/scene/random.h"

namespace {

using namespace av;
using Clock = std::chrono::steady_clock;

void BM_WindowedPlayWhileDragging(benchmark::State& state) {
  if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) {
    state.SkipWithError("needs a display: run under xvfb-run -a");
    return;
  }
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("av_window_play_" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  std::vector<double> frameMs;
  {
    auto prefs = std::make_unique<PrefsStore>(dir);
    SetPrefs(prefs.get());
    Random::InitState(1);
    RegisterAllComponents();
    Assets::Get().SetRoot(fs::path(AV_SOURCE_DIR) / "content");
    Scene scene;
    EngineSystems systems;
    StateDump dump;
    Options opt;
    opt.dataDir = dir.string();
    std::string error;
    if (!systems.Install(scene, opt, error)) {
      state.SkipWithError(error.c_str());
      return;
    }
    ScenarioHooks hooks = systems.ScenarioHooksFor(scene, dump);
    Instantiate(*Assets::Get().Load<Template>("Scenes/Main"), scene);
    auto frame = [&] {
      systems.PumpEvents();
      scene.Frame(1.0 / 60.0);
      systems.Present();
    };
    for (int i = 0; i < 30; ++i) frame();  // the main menu settles
    Application::targetFrameRate = -1;     // every frame's own time, no pacing
    const float cx = Screen::width() * 0.5f, cy = Screen::height() * 0.5f, r = Screen::width() * 0.2f;
    hooks.pointerDown(cx, cy);
    int step = 0;
    auto drag = [&] {
      const float a = float(step++) * 0.02f;
      hooks.pointerMove(cx + r * std::cos(a), cy + r * std::sin(a));
    };
    for (int i = 0; i < 60; ++i) {  // in play, walking
      drag();
      frame();
    }
    for (auto _ : state) {
      drag();
      const auto start = Clock::now();
      frame();
      frameMs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
      state.SetIterationTime(frameMs.back() / 1000.0);
    }
    hooks.pointerUp(cx, cy);
    systems.Uninstall(scene);
    PlayerPreferences::EndRun();
    SetPrefs(nullptr);
  }
  fs::remove_all(dir);
  if (frameMs.empty()) return;
  std::sort(frameMs.begin(), frameMs.end());
  const double median = frameMs[frameMs.size() / 2], worst = frameMs.back();
  const double p99 = frameMs[std::min(frameMs.size() - 1, frameMs.size() * 99 / 100)];
  state.counters["medianMs"] = median;
  state.counters["worstMs"] = worst;
  state.counters["medianFps"] = 1000.0 / median;
  state.counters["worstFps"] = 1000.0 / worst;
  state.counters["p99Fps"] = 1000.0 / p99;  // a single hiccup of a loaded machine sets the worst
  if (std::getenv("AV_FRAME_TIMES"))
    for (std::size_t i = frameMs.size() > 10 ? frameMs.size() - 10 : 0; i < frameMs.size(); ++i)
      std::fprintf(stderr, "slowest frames: %.1f ms\n", frameMs[i]);
}
BENCHMARK(BM_WindowedPlayWhileDragging)->UseManualTime()->Iterations(600)->Unit(benchmark::kMillisecond);

}  // namespace
BENCHMARK_MAIN();
