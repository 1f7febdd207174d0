// Tween engine costs, side by side with the plain loops they replace.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <unistd.h>
#include <memory>
#include <string>
#include <vector>

#include "bench/support/alloc_counter.h"
#include "platform/scene/scene.h"
#include "platform/time/clock.h"
#include "platform/time/routine.h"
#include "platform/tween/tween.h"

namespace av {
namespace {

constexpr int kTweens = 64000;
constexpr int kRoutines = 10000;
constexpr double kFrame = 1.0 / 60.0;
constexpr float kLong = 1e6f;  // long enough that nothing completes while measured

using Clk = std::chrono::steady_clock;

double NsPerItem(Clk::duration d, std::int64_t items) {
  return std::chrono::duration<double, std::nano>(d).count() / static_cast<double>(items);
}

double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const std::size_t h = v.size() / 2;
  return v.size() % 2 ? v[h] : (v[h - 1] + v[h]) / 2;
}

// Runs frames of an already started manager.
void RunFrames(benchmark::State& state, TweenManager& m, std::vector<float>& values) {
  std::int64_t items = 0;
  const auto t0 = Clk::now();
  for (auto _ : state) {
    m.Update(kFrame, kFrame);
    benchmark::DoNotOptimize(values.data());
    items += kTweens;
  }
  state.SetItemsProcessed(items);
  state.counters["ns_per_tween"] = NsPerItem(Clk::now() - t0, items);
}

// 1. Running float tweens (Tweens::To(float*, end, duration, owner), default ease, no callbacks),
// one frame per iteration. All share one owner.
void BM_TweenUpdate64k(benchmark::State& state) {
  TweenManager m;
  std::vector<float> values(kTweens, 0);
  Life owner = MakeLife();
  for (int i = 0; i < kTweens; ++i) m.To(&values[i], 1.0f + i % 7, kLong, owner);
  m.Update(kFrame, kFrame);  // start-up: every tween takes its start value
  RunFrames(state, m, values);
}
BENCHMARK(BM_TweenUpdate64k)->Unit(benchmark::kMicrosecond);

// 1a. The same, each tween with an owner of its own (one more cache line read per tween).
void BM_TweenUpdate64kOwnOwners(benchmark::State& state) {
  TweenManager m;
  std::vector<float> values(kTweens, 0);
  std::vector<Life> owners(kTweens);
  for (int i = 0; i < kTweens; ++i) {
    owners[i] = MakeLife();
    m.To(&values[i], 1.0f + i % 7, kLong, owners[i]);
  }
  m.Update(kFrame, kFrame);
  RunFrames(state, m, values);
}
BENCHMARK(BM_TweenUpdate64kOwnOwners)->Unit(benchmark::kMicrosecond);

// 1b. The same, with one tween in 64 carrying an update callback (driven by the general path,
// between the plain ones in creation order).
void BM_TweenUpdate64kMixed(benchmark::State& state) {
  TweenManager m;
  std::vector<float> values(kTweens, 0);
  Life owner = MakeLife();
  int updates = 0;
  for (int i = 0; i < kTweens; ++i) {
    Tween t = m.To(&values[i], 1.0f + i % 7, kLong, owner);
    if (i % 64 == 0) t.OnUpdate([&updates] { ++updates; });
  }
  m.Update(kFrame, kFrame);
  RunFrames(state, m, values);
  benchmark::DoNotOptimize(updates);
}
BENCHMARK(BM_TweenUpdate64kMixed)->Unit(benchmark::kMicrosecond);

// 1c. The same with churn: every tween lasts 120 frames and a 120th of them end and are started
// again in every frame (the starts are part of the measured frame).
void BM_TweenUpdate64kChurn(benchmark::State& state) {
  TweenManager m;
  std::vector<float> values(kTweens, 0);
  Life owner = MakeLife();
  constexpr int kBatches = 120;
  const float life = static_cast<float>(kBatches * kFrame);
  int frame = 0;
  auto startBatch = [&](int b) {
    for (int i = b; i < kTweens; i += kBatches) m.To(&values[i], 1.0f + i % 7, life, owner);
  };
  for (; frame < kBatches; ++frame) {  // staggered start: batch b began b frames ago
    startBatch(frame);
    m.Update(kFrame, kFrame);
  }
  std::int64_t items = 0;
  const auto t0 = Clk::now();
  for (auto _ : state) {
    m.Update(kFrame, kFrame);  // the oldest batch ends
    startBatch(frame % kBatches);
    ++frame;
    benchmark::DoNotOptimize(values.data());
    items += kTweens;
  }
  state.SetItemsProcessed(items);
  state.counters["ns_per_tween"] = NsPerItem(Clk::now() - t0, items);
  state.counters["tweens"] = static_cast<double>(m.ActiveCount());
}
BENCHMARK(BM_TweenUpdate64kChurn)->Unit(benchmark::kMicrosecond);

// 1d. Plain eased loop over the same 64,000 floats, each with its own start a, change b - a (stored,
// as the tweens store it) and elapsed time:
//   elapsed += dt; t = min(elapsed / duration, 1); v = a + (b - a) * ease(t)   (the default ease)
void BM_PlainLerp64k(benchmark::State& state) {
  std::vector<float> values(kTweens, 0), from(kTweens, 0), change(kTweens), elapsed(kTweens, 0);
  for (int i = 0; i < kTweens; ++i) change[i] = 1.0f + i % 7;
  std::int64_t items = 0;
  const auto t0 = Clk::now();
  for (auto _ : state) {
    for (int i = 0; i < kTweens; ++i) {
      elapsed[i] += static_cast<float>(kFrame);
      const float t = std::min(elapsed[i] / kLong, 1.0f);
      values[i] = from[i] + change[i] * EaseValue(kDefaultEase, t);
    }
    benchmark::DoNotOptimize(values.data());
    items += kTweens;
  }
  state.SetItemsProcessed(items);
  state.counters["ns_per_float"] = NsPerItem(Clk::now() - t0, items);
}
BENCHMARK(BM_PlainLerp64k)->Unit(benchmark::kMicrosecond);

// 1e. The plain linear lerp loop the target is set against: the same work minus the ease,
//   elapsed += dt; t = min(elapsed / duration, 1); v = a + (b - a) * t
// with (b - a) stored per element. Written this way GCC 12 keeps it a scalar loop (it sees a
// branch in the clamp), one element at a time like the tween loop.
void BM_PlainLinearLerp64k(benchmark::State& state) {
  std::vector<float> values(kTweens, 0), from(kTweens, 0), change(kTweens), elapsed(kTweens, 0);
  for (int i = 0; i < kTweens; ++i) change[i] = 1.0f + i % 7;
  std::int64_t items = 0;
  const auto t0 = Clk::now();
  for (auto _ : state) {
    for (int i = 0; i < kTweens; ++i) {
      elapsed[i] += static_cast<float>(kFrame);
      values[i] = from[i] + change[i] * std::min(elapsed[i] / kLong, 1.0f);
    }
    benchmark::DoNotOptimize(values.data());
    items += kTweens;
  }
  state.SetItemsProcessed(items);
  state.counters["ns_per_float"] = NsPerItem(Clk::now() - t0, items);
}
BENCHMARK(BM_PlainLinearLerp64k)->Unit(benchmark::kMicrosecond);

// 1f. The same linear lerp written so that GCC vectorises it (4 floats at a time): the floor for
// this much memory traffic. Tweens write through a pointer each and test an owner each, which no
// compiler turns into vector code.
void BM_PlainLinearLerp64kVectorised(benchmark::State& state) {
  std::vector<float> values(kTweens, 0), a(kTweens, 0), b(kTweens), elapsed(kTweens, 0);
  for (int i = 0; i < kTweens; ++i) b[i] = 1.0f + i % 7;
  std::int64_t items = 0;
  const auto t0 = Clk::now();
  for (auto _ : state) {
    for (int i = 0; i < kTweens; ++i) {
      elapsed[i] += static_cast<float>(kFrame);
      const float t = std::min(elapsed[i] / kLong, 1.0f);
      values[i] = a[i] + (b[i] - a[i]) * t;
    }
    benchmark::DoNotOptimize(values.data());
    items += kTweens;
  }
  state.SetItemsProcessed(items);
  state.counters["ns_per_float"] = NsPerItem(Clk::now() - t0, items);
}
BENCHMARK(BM_PlainLinearLerp64kVectorised)->Unit(benchmark::kMicrosecond);

// 2. Starting 64,000 tweens (slots reused from the previous batch, as in a running game).
void BM_Start64k(benchmark::State& state) {
  TweenManager m;
  std::vector<float> values(kTweens, 0);
  std::int64_t items = 0;
  Clk::duration spent{};
  for (auto _ : state) {
    const auto t0 = Clk::now();
    for (int i = 0; i < kTweens; ++i) benchmark::DoNotOptimize(m.To(&values[i], 1.0f, 0.3f));
    spent += Clk::now() - t0;
    items += kTweens;
    state.PauseTiming();
    m.KillAll();
    m.Update(kFrame, kFrame);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(items);
  state.counters["ns_per_start"] = NsPerItem(spent, items);
}
BENCHMARK(BM_Start64k)->Unit(benchmark::kMillisecond);

// 2b. Starting 64,000 tweens with the settings game code usually adds.
void BM_Start64kWithSettings(benchmark::State& state) {
  TweenManager m;
  std::vector<float> values(kTweens, 0);
  Life owner = MakeLife();
  std::int64_t items = 0;
  for (auto _ : state) {
    for (int i = 0; i < kTweens; ++i)
      benchmark::DoNotOptimize(m.To(&values[i], 1.0f, 0.3f, owner).SetEase(Ease::InOutSine).SetDelay(0.1f).SetId(3));
    items += kTweens;
    state.PauseTiming();
    m.KillAll();
    m.Update(kFrame, kFrame);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(items);
}
BENCHMARK(BM_Start64kWithSettings)->Unit(benchmark::kMillisecond);

// 3. The routine scheduler with 10,000 routines waiting on spread-out deadlines.
Routine Waiter(double first, double period) {
  co_await Wait(first);
  for (;;) co_await Wait(period);
}

void BM_RoutineTick10k(benchmark::State& state) {
  Clock clock;
  SetGameClock(&clock);
  {
    RoutineScheduler routines;
    // Deadlines from 1 s to 1000 s out: a few are due in any frame, the rest wait.
    for (int i = 0; i < kRoutines; ++i) routines.Start(Waiter(1.0 + i * 0.1, 1000.0));
    std::int64_t items = 0;
    const auto t0 = Clk::now();
    for (auto _ : state) {
      clock.BeginFrame(kFrame);
      routines.Tick();
      items += kRoutines;
    }
    state.SetItemsProcessed(items);
    state.counters["ns_per_routine"] = NsPerItem(Clk::now() - t0, items);
  }
  SetGameClock(nullptr);
}
BENCHMARK(BM_RoutineTick10k)->Unit(benchmark::kMicrosecond);

// 3b. A plain loop over 10,000 deadlines doing the same bookkeeping.
void BM_PlainDeadlines10k(benchmark::State& state) {
  std::vector<double> deadline(kRoutines);
  for (int i = 0; i < kRoutines; ++i) deadline[i] = 1.0 + i * 0.1;
  double now = 0;
  std::int64_t fired = 0, items = 0;
  const auto t0 = Clk::now();
  for (auto _ : state) {
    now += kFrame;
    for (int i = 0; i < kRoutines; ++i)
      if (now >= deadline[i]) {
        deadline[i] = now + 1000.0;
        ++fired;
      }
    benchmark::DoNotOptimize(fired);
    items += kRoutines;
  }
  state.SetItemsProcessed(items);
  state.counters["ns_per_deadline"] = NsPerItem(Clk::now() - t0, items);
}
BENCHMARK(BM_PlainDeadlines10k)->Unit(benchmark::kMicrosecond);

// 4. Heap allocations per frame of running tweens of every kind once they have started.
void BM_AllocationsPerFrame(benchmark::State& state) {
  Scene scene;
  TweenManager& m = TweenManager::Install(scene);
  std::vector<float> values(4000, 0);
  float gain = 0;
  int updates = 0;
  Life owner = MakeLife();
  for (int i = 0; i < 4000; ++i) m.To(&values[i], 1, kLong, i % 2 ? owner : Life{});
  for (int i = 0; i < 500; ++i) {
    auto& t = scene.CreateObject("o").transform();
    m.LocalMove(t, {1, 2, 3}, kLong).SetLoops(-1, LoopType::Yoyo);
    m.Rotate(t, Vec3{0, 90, 0}, kLong);
    m.Jump(t, {4, 0, 0}, 1, 2, kLong);
    m.ShakeRotation(t, kLong, 1, 1, 90, false);
    const Vec3 pts[] = {{0, 1, 0}, {1, 1, 0}, {1, 0, 0}};
    m.LocalPath(t, pts, kLong);
    m.To([&] { return gain; }, [&](float v) { gain = v; }, 1.75f, kLong).OnUpdate([&] { ++updates; });
    m.Counter(0, 1000, kLong, [&](int v) { benchmark::DoNotOptimize(v); });
    Sequence s = m.NewSequence();
    s.Append(m.Scale(t, 2.0f, kLong)).Join(m.LocalMoveY(t, 3, kLong)).AppendCallback([] {});
  }
  for (int i = 0; i < 3; ++i) {  // start-up of every tween
    scene.clock().BeginFrame(kFrame);
    m.AfterUpdate(scene);
  }
  std::uint64_t allocs = 0, frames = 0;
  for (auto _ : state) {
    scene.clock().BeginFrame(kFrame);
    const std::uint64_t before = bench::AllocationCount();
    m.AfterUpdate(scene);
    allocs += bench::AllocationCount() - before;
    ++frames;
  }
  state.counters["allocs_per_frame"] = static_cast<double>(allocs) / static_cast<double>(frames);
  state.counters["tweens"] = static_cast<double>(m.ActiveCount());
  if (allocs != 0) state.SkipWithError("running tweens allocated on the heap");
}
BENCHMARK(BM_AllocationsPerFrame)->Unit(benchmark::kMicrosecond);

// Console output as usual, and for the summary the ns-per-element counter of every measured run
// (each repetition, not the runs that only size the iteration count) or, when only aggregates are
// reported, their median.
class CollectingReporter : public benchmark::ConsoleReporter {
 public:
  explicit CollectingReporter(bool color) : ConsoleReporter(color ? OO_Color : OO_None) {}

  std::map<std::string, std::vector<double>> ns;
  std::map<std::string, double> medians;

  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      if (r.error_occurred) continue;
      for (const auto& [name, counter] : r.counters) {
        if (name.rfind("ns_per_", 0) != 0) continue;
        if (r.run_type == Run::RT_Iteration)
          ns[r.run_name.function_name].push_back(counter.value);
        else if (r.aggregate_name == "median")
          medians[r.run_name.function_name] = counter.value;
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }

  double MedianOf(const std::string& benchmark) const {
    if (auto m = medians.find(benchmark); m != medians.end()) return m->second;
    auto it = ns.find(benchmark);
    return it == ns.end() ? 0 : Median(it->second);
  }
  std::size_t Runs(const std::string& benchmark) const {
    auto it = ns.find(benchmark);
    return it == ns.end() ? 0 : it->second.size();
  }
};

}  // namespace
}  // namespace av

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  av::CollectingReporter reporter(isatty(fileno(stdout)) != 0);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  auto med = [&](const char* name) { return reporter.MedianOf(name); };
  const double tween = med("BM_TweenUpdate64k"), linear = med("BM_PlainLinearLerp64k");
  const double eased = med("BM_PlainLerp64k"), vectorised = med("BM_PlainLinearLerp64kVectorised");
  if (tween > 0) {
    if (reporter.medians.count("BM_TweenUpdate64k"))
      std::printf("\nmedians of the repetitions\n");
    else
      std::printf("\nmedians of %zu run(s) each (--benchmark_repetitions=N for more)\n",
                  reporter.Runs("BM_TweenUpdate64k"));
    std::printf("64k running float tweens (To(float*, end, duration, owner), default ease): %.2f ns/tween\n", tween);
  }
  if (tween > 0 && linear > 0)
    std::printf("  vs plain linear lerp loop, v = a + (b - a) * t, t advanced per element and clamped (scalar):\n"
                "    %.2f ns/float, ratio %.2fx (target <= 3x)\n",
                linear, tween / linear);
  if (tween > 0 && eased > 0)
    std::printf("  vs plain eased loop, the same applying the default ease to t: %.2f ns/float, ratio %.2fx\n", eased,
                tween / eased);
  if (tween > 0 && vectorised > 0)
    std::printf("  vs the linear lerp loop vectorised by the compiler: %.2f ns/float, ratio %.2fx\n", vectorised,
                tween / vectorised);
  if (const double own = med("BM_TweenUpdate64kOwnOwners"); own > 0 && linear > 0)
    std::printf("  an owner per tween: %.2f ns/tween, %.2fx the linear lerp loop\n", own, own / linear);
  if (const double mixed = med("BM_TweenUpdate64kMixed"); mixed > 0 && linear > 0)
    std::printf("  1 in 64 with an update callback: %.2f ns/tween, %.2fx the linear lerp loop\n", mixed, mixed / linear);
  if (const double churn = med("BM_TweenUpdate64kChurn"); churn > 0 && linear > 0)
    std::printf("  a 120th ending and started again every frame: %.2f ns/tween, %.2fx the linear lerp loop\n", churn,
                churn / linear);
  if (const double r = med("BM_RoutineTick10k"), d = med("BM_PlainDeadlines10k"); r > 0 && d > 0)
    std::printf("routine tick: %.2f ns/routine, plain deadlines: %.2f ns/deadline, ratio %.2fx\n", r, d, r / d);
  return 0;
}
