// Wall time of a headless run that plays island 1 from a fresh store to the ship (the scenario of
// tests/scenarios/island1_playthrough.json on this build's game), against the game time it covers.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include <nlohmann/json.hpp>

namespace {

void BM_Island1Playthrough(benchmark::State& state) {
  namespace fs = std::filesystem;
  // The process id keeps benchmarks running at the same time out of each other's folders.
  const fs::path dir = fs::temp_directory_path() / ("av_playthrough_" + std::to_string(::getpid()));
  const std::string dump = (dir / "dump.json").string();
  double gameSeconds = 0, wallSeconds = 0;
  for (auto _ : state) {
    // Progress left by an earlier repetition would change the start of the next, so the folder is
    // emptied each time.
    fs::remove_all(dir);
    fs::create_directories(dir);
    const std::string cmd = std::string("'") + AV_GAME + "' --headless --content '" + AV_SOURCE_DIR +
                            "/content' --data-dir '" + dir.string() + "' --seed 1 --script '" + AV_SOURCE_DIR +
                            "/tests/scenarios/island1_playthrough.json' --dump-state '" + dump + "'";
    const auto start = std::chrono::steady_clock::now();
    // Blocks until the game exits, so the wall time also covers its start-up and the writing of
    // the dump.
    const int rc = std::system(cmd.c_str());
    wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (rc != 0) {
      state.SkipWithError("the scripted playthrough failed");
      break;
    }
    // Read only after a zero exit code, since a failed run may leave no dump to parse.
    std::ifstream in(dump);
    gameSeconds = nlohmann::json::parse(in).value("time", 0.0);
    state.SetIterationTime(wallSeconds);
  }
  fs::remove_all(dir);
  state.counters["gameSeconds"] = gameSeconds;
  // Game seconds played per real second: 600 covered in 12 gives 50.
  state.counters["gameToWall"] = wallSeconds > 0 ? gameSeconds / wallSeconds : 0;
}
// One iteration is a whole playthrough, so the spread comes from three repetitions.
BENCHMARK(BM_Island1Playthrough)->UseManualTime()->Iterations(1)->Repetitions(3)->Unit(benchmark::kSecond);

}  // namespace
BENCHMARK_MAIN();
