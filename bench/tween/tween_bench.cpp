// Tween engine costs, side by side with the plain loops they replace.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <memory>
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

// ns per element measured by the paired benchmarks, for the ratios printed at the end.
double gTweenNs = 0, gPlainNs = 0, gLinearNs = 0, gRoutineNs = 0, gDeadlineNs = 0;

double NsPerItem(Clk::duration d, std::int64_t items) {
  return std::chrono::duration<double, std::nano>(d).count() / static_cast<double>(items);
}

// 1. Running float tweens, one frame per iteration.
void BM_TweenUpdate64k(benchmark::State& state) {
  TweenManager m;
  std::vector<float> values(kTweens, 0);
  Life owner = MakeLife();
  for (int i = 0; i < kTweens; ++i) m.To(&values[i], 1.0f + i % 7, kLong, owner);
  m.Update(kFrame, kFrame);  // start-up: every tween takes its start value
  std::int64_t items = 0;
  const auto t0 = Clk::now();
  for (auto _ : state) {
    m.Update(kFrame, kFrame);
    benchmark::DoNotOptimize(values.data());
    items += kTweens;
  }
  gTweenNs = NsPerItem(Clk::now() - t0, items);
  state.SetItemsProcessed(items);
  state.counters["ns_per_tween"] = gTweenNs;
}
BENCHMARK(BM_TweenUpdate64k)->Unit(benchmark::kMicrosecond);

// 1b. The same 64,000 floats eased from a start to an end value by a plain loop.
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
  gPlainNs = NsPerItem(Clk::now() - t0, items);
  state.SetItemsProcessed(items);
  state.counters["ns_per_float"] = gPlainNs;
}
BENCHMARK(BM_PlainLerp64k)->Unit(benchmark::kMicrosecond);

// 1c. The cheapest possible loop: a linear lerp with one shared duration (vectorised).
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
  gLinearNs = NsPerItem(Clk::now() - t0, items);
  state.SetItemsProcessed(items);
  state.counters["ns_per_float"] = gLinearNs;
}
BENCHMARK(BM_PlainLinearLerp64k)->Unit(benchmark::kMicrosecond);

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
    gRoutineNs = NsPerItem(Clk::now() - t0, items);
    state.SetItemsProcessed(items);
    state.counters["ns_per_routine"] = gRoutineNs;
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
  gDeadlineNs = NsPerItem(Clk::now() - t0, items);
  state.SetItemsProcessed(items);
  state.counters["ns_per_deadline"] = gDeadlineNs;
}
BENCHMARK(BM_PlainDeadlines10k)->Unit(benchmark::kMicrosecond);

// 4. Heap allocations per frame of running tweens of every kind once they have started.
void BM_AllocationsPerFrame(benchmark::State& state) {
  Scene scene;
  TweenManager& m = TweenManager::Install(scene);
  std::vector<float> values(4000, 0);
  float gain = 0;
  int updates = 0;
  for (int i = 0; i < 4000; ++i) m.To(&values[i], 1, kLong);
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

}  // namespace
}  // namespace av

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  using namespace av;
  if (gTweenNs > 0 && gPlainNs > 0)
    std::printf("tween update: %.2f ns/tween, plain eased loop: %.2f ns/float, ratio %.2fx (target <= 3x)\n", gTweenNs,
                gPlainNs, gTweenNs / gPlainNs);
  if (gTweenNs > 0 && gLinearNs > 0)
    std::printf("tween update vs plain linear lerp: %.2f ns/float, ratio %.2fx\n", gLinearNs, gTweenNs / gLinearNs);
  if (gRoutineNs > 0 && gDeadlineNs > 0)
    std::printf("routine tick: %.2f ns/routine, plain deadlines: %.2f ns/deadline, ratio %.2fx\n", gRoutineNs,
                gDeadlineNs, gRoutineNs / gDeadlineNs);
  return 0;
}
