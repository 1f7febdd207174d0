// Cold start: wall time from launching the game (fork and exec of this build's executable, a fresh
// progress store) to its first frame swapped onto the screen of a real window. Needs a display:
// scripts/bench runs it under a virtual one (xvfb-run -a). The game writes one byte to the pipe named
// by AV_FIRST_FRAME_FD after its first swap; the run then ends by itself a frame later.
// AV_COLD_START_GAME names another build of the game to time instead (a before and after).
#include <benchmark/benchmark.h>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct Launch {
  double firstFrame = -1;  // seconds to the first swap, -1: never
  double exit = -1;        // seconds to the process's end
  int status = -1;
};

Launch LaunchOnce(const char* game, const fs::path& data) {
  Launch out;
  int fds[2];
  if (::pipe(fds) != 0) return out;
  const std::string fd = std::to_string(fds[1]);
  const std::string content = std::string(AV_SOURCE_DIR) + "/content";
  const std::string dataDir = data.string();
  std::vector<const char*> argv = {game,           "--content", content.c_str(), "--data-dir",
                                   dataDir.c_str(), "--seed",    "1",             "--seconds",
                                   "0.001",        nullptr};
  const auto start = Clock::now();
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    ::setenv("AV_FIRST_FRAME_FD", fd.c_str(), 1);
    ::execv(game, const_cast<char* const*>(argv.data()));
    ::_exit(127);
  }
  ::close(fds[1]);
  if (pid < 0) {
    ::close(fds[0]);
    return out;
  }
  pollfd p{fds[0], POLLIN, 0};
  char byte = 0;
  if (::poll(&p, 1, 30000) == 1 && ::read(fds[0], &byte, 1) == 1)
    out.firstFrame = std::chrono::duration<double>(Clock::now() - start).count();
  ::close(fds[0]);
  if (out.firstFrame < 0) ::kill(pid, SIGKILL);
  ::waitpid(pid, &out.status, 0);
  out.exit = std::chrono::duration<double>(Clock::now() - start).count();
  return out;
}

void BM_ColdStartToFirstFrame(benchmark::State& state) {
  if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) {
    state.SkipWithError("needs a display: run under xvfb-run -a");
    return;
  }
  const fs::path dir = fs::temp_directory_path() / ("av_cold_start_" + std::to_string(::getpid()));
  const char* other = std::getenv("AV_COLD_START_GAME");
  const char* game = other && *other ? other : AV_GAME;
  double exitSeconds = 0;
  for (auto _ : state) {
    fs::remove_all(dir);  // a first launch: no progress store yet
    fs::create_directories(dir);
    const Launch l = LaunchOnce(game, dir);
    if (l.firstFrame < 0) {
      state.SkipWithError("the game showed no frame (no window, or it failed to start)");
      break;
    }
    if (!WIFEXITED(l.status) || WEXITSTATUS(l.status) != 0) {
      state.SkipWithError("the game did not end cleanly after its first frames");
      break;
    }
    state.SetIterationTime(l.firstFrame);
    exitSeconds = l.exit;
  }
  fs::remove_all(dir);
  state.counters["toExitMs"] = exitSeconds * 1000;
}
BENCHMARK(BM_ColdStartToFirstFrame)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(9)
    ->ComputeStatistics("min",
                        [](const std::vector<double>& v) {  // no runs when the game failed to start
                          return v.empty() ? 0.0 : *std::min_element(v.begin(), v.end());
                        })
    ->Unit(benchmark::kMillisecond);

}  // namespace
BENCHMARK_MAIN();
