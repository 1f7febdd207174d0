// Clip synthesis (paid once per clip at load) and the per-frame cost of the audio system with many
// voices on the null backend.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "bench/support/alloc_counter.h"
#include "platform/audio/audio.h"

namespace av {
namespace {

ClipDesc LoadDesc(const char* name) {
  std::ifstream in(std::filesystem::path(AV_SOURCE_DIR) / "content/Sounds" / (std::string(name) + ".clip.json"));
  return ParseClipDesc(nlohmann::json::parse(in));
}

void BM_SynthesizeEffect(benchmark::State& state) {
  ClipDesc d = LoadDesc("LevelWin");
  for (auto _ : state) benchmark::DoNotOptimize(Synthesize(d));
  state.SetLabel("LevelWin, 2.8 s");
}
BENCHMARK(BM_SynthesizeEffect)->Unit(benchmark::kMillisecond);

void BM_SynthesizeMusicBed(benchmark::State& state) {
  ClipDesc d = LoadDesc("Music");
  for (auto _ : state) benchmark::DoNotOptimize(Synthesize(d));
  state.SetLabel("Music, 19.2 s loop");
}
BENCHMARK(BM_SynthesizeMusicBed)->Unit(benchmark::kMillisecond);

// One frame with `n` sources each playing a looping clip (0: the scene's own frame cost).
void BM_AudioFrame(benchmark::State& state) {
  Scene scene;
  SetGameClock(&scene.clock());
  AudioSystem audio(MakeNullAudioBackend());
  scene.AddSystem(&audio);
  auto loopClip = std::make_shared<AudioClip>();
  loopClip->samples.assign(44100, 0.f);
  const int n = int(state.range(0));
  for (int i = 0; i < n; ++i) {
    auto& s = scene.CreateObject("S").AddComponent<AudioSource>();
    s.SetClip(loopClip, "Loop");
    s.loop = true;
    s.Play();
  }
  scene.Frame(1.0 / 60);
  std::uint64_t before = bench::AllocationCount();
  for (auto _ : state) scene.Frame(1.0 / 60);
  state.counters["allocs/frame"] =
      benchmark::Counter(double(bench::AllocationCount() - before) / double(state.iterations()));
  state.counters["voices"] = double(audio.voiceCount());
  scene.Clear();
  scene.RemoveSystem(&audio);
  SetGameClock(nullptr);
}
BENCHMARK(BM_AudioFrame)->Arg(0)->Arg(8)->Arg(64);

}  // namespace
}  // namespace av

BENCHMARK_MAIN();
