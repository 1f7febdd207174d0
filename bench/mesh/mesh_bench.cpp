// The face-and-edge mesh (platform/mesh/face_mesh.h) on a 100,000-triangle mesh: building it from the
// index array, one averaging step and the conversion back to triangles, against one plain pass over
// the same index array that reads each triangle's three vertices, timed side by side in the same
// iterations. BM_FaceMeshRoundTrip reports the ratio and the allocations made by the averaging step.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <vector>

#include "bench/support/alloc_counter.h"
#include "platform/mesh/face_mesh.h"

namespace av {
namespace {

// A 250 x 200 grid of quads, two triangles each (100,000 triangles over 50,451 vertices), rolling
// hills so that averaging has something to do.
struct BenchMesh {
  std::vector<Vec3> positions;
  std::vector<std::uint32_t> indices;
};

const BenchMesh& Mesh() {
  static const BenchMesh m = [] {
    BenchMesh b;
    const int cols = 250, rows = 200;
    for (int j = 0; j <= rows; ++j)
      for (int i = 0; i <= cols; ++i)
        b.positions.push_back({float(i), 0.6f * std::sin(float(i) * 0.3f) * std::cos(float(j) * 0.2f), float(j)});
    auto at = [&](int i, int j) { return std::uint32_t(j * (cols + 1) + i); };
    for (int j = 0; j < rows; ++j)
      for (int i = 0; i < cols; ++i) {
        const std::uint32_t a = at(i, j), bb = at(i + 1, j), c = at(i + 1, j + 1), d = at(i, j + 1);
        b.indices.insert(b.indices.end(), {a, c, bb, a, d, c});
      }
    return b;
  }();
  return m;
}

// The yardstick: every triangle's three vertices read once.
Vec3 PlainPass(const BenchMesh& m) {
  Vec3 sum{0, 0, 0};
  const Vec3* p = m.positions.data();
  const std::uint32_t* idx = m.indices.data();
  for (std::size_t t = 0, n = m.indices.size(); t < n; t += 3) sum += p[idx[t]] + p[idx[t + 1]] + p[idx[t + 2]];
  return sum;
}

using Clock = std::chrono::steady_clock;
double Seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

void BM_PlainPass(benchmark::State& state) {
  const BenchMesh& m = Mesh();
  for (auto _ : state) benchmark::DoNotOptimize(PlainPass(m));
  state.SetItemsProcessed(state.iterations() * std::int64_t(m.indices.size() / 3));
}
BENCHMARK(BM_PlainPass)->Unit(benchmark::kMicrosecond);

void BM_FaceMeshBuild(benchmark::State& state) {
  const BenchMesh& m = Mesh();
  for (auto _ : state) {
    FaceMesh fm = FaceMesh::FromTriangles(m.positions, m.indices);
    benchmark::DoNotOptimize(fm.edgeCount());
  }
  state.SetItemsProcessed(state.iterations() * std::int64_t(m.indices.size() / 3));
}
BENCHMARK(BM_FaceMeshBuild)->Unit(benchmark::kMicrosecond);

// The same into one mesh over and over: its storage is reused.
void BM_FaceMeshRebuild(benchmark::State& state) {
  const BenchMesh& m = Mesh();
  FaceMesh fm;
  for (auto _ : state) {
    fm.Build(m.positions, m.indices);
    benchmark::DoNotOptimize(fm.edgeCount());
  }
  state.SetItemsProcessed(state.iterations() * std::int64_t(m.indices.size() / 3));
}
BENCHMARK(BM_FaceMeshRebuild)->Unit(benchmark::kMicrosecond);

void BM_FaceMeshAverage(benchmark::State& state) {
  const BenchMesh& m = Mesh();
  FaceMesh fm = FaceMesh::FromTriangles(m.positions, m.indices);
  std::uint64_t allocs = 0;
  for (auto _ : state) {
    const std::uint64_t before = bench::AllocationCount();
    fm.Average(0.5f);
    allocs += bench::AllocationCount() - before;
    benchmark::DoNotOptimize(fm.positions().data());
  }
  state.counters["allocsPerStep"] = double(allocs) / double(state.iterations());
  state.SetItemsProcessed(state.iterations() * std::int64_t(m.indices.size() / 3));
}
BENCHMARK(BM_FaceMeshAverage)->Unit(benchmark::kMicrosecond);

void BM_FaceMeshToTriangles(benchmark::State& state) {
  const BenchMesh& m = Mesh();
  const FaceMesh fm = FaceMesh::FromTriangles(m.positions, m.indices);
  MeshData out;
  for (auto _ : state) {
    fm.ToTriangles(out);
    benchmark::DoNotOptimize(out.normals.data());
  }
  state.SetItemsProcessed(state.iterations() * std::int64_t(m.indices.size() / 3));
}
BENCHMARK(BM_FaceMeshToTriangles)->Unit(benchmark::kMicrosecond);

// Build, one averaging step and the conversion back, each iteration followed by the plain pass; the
// iteration time is the round trip's, `ratio` is the round trip's time over the plain pass's. With
// reused:0 every iteration builds a new face-and-edge mesh (fresh memory, as a first build at load
// gets), with reused:1 one mesh is rebuilt in its own storage.
void BM_FaceMeshRoundTrip(benchmark::State& state) {
  const BenchMesh& m = Mesh();
  const bool reuse = state.range(0) != 0;
  MeshData out;
  FaceMesh kept;
  double build = 0, average = 0, back = 0, plain = 0;
  std::uint64_t averageAllocs = 0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    FaceMesh fresh;
    FaceMesh& fm = reuse ? kept : fresh;
    fm.Build(m.positions, m.indices);
    const auto t1 = Clock::now();
    const std::uint64_t before = bench::AllocationCount();
    fm.Average(0.5f);
    averageAllocs += bench::AllocationCount() - before;
    const auto t2 = Clock::now();
    fm.ToTriangles(out);
    benchmark::DoNotOptimize(out.indices.data());
    const auto t3 = Clock::now();
    benchmark::DoNotOptimize(PlainPass(m));
    const auto t4 = Clock::now();
    build += Seconds(t0, t1);
    average += Seconds(t1, t2);
    back += Seconds(t2, t3);
    plain += Seconds(t3, t4);
    state.SetIterationTime(Seconds(t0, t3));
  }
  const double n = double(state.iterations());
  state.counters["buildUs"] = build / n * 1e6;
  state.counters["averageUs"] = average / n * 1e6;
  state.counters["backUs"] = back / n * 1e6;
  state.counters["plainPassUs"] = plain / n * 1e6;
  state.counters["ratio"] = (build + average + back) / plain;
  state.counters["averageAllocs"] = double(averageAllocs) / n;
  state.counters["triangles"] = double(m.indices.size() / 3);
}
BENCHMARK(BM_FaceMeshRoundTrip)->ArgName("reused")->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace av
BENCHMARK_MAIN();
