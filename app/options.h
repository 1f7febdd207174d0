#pragma once
// The command line.
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/render/quality.h"

namespace av {

struct SafeAreaRect {
  float x = 0, y = 0, w = 0, h = 0;
};

struct Options {
  bool headless = false;
  std::string contentDir;    // empty: the content/ folder next to the build, or ./content
  std::string dataDir;       // empty: the player's data directory
  std::optional<std::uint64_t> seed;
  std::optional<double> seconds;  // stop after this much game time
  std::string script;
  std::string dumpState;
  int screenWidth = 720, screenHeight = 1280;  // headless screen
  bool screenGiven = false;
  std::string screenshot;
  bool fullscreen = false;
  std::optional<SafeAreaRect> safeArea;
  std::string scene = "Scenes/Main";
  bool autoplay = false;           // a bot plays the game with the finger until island 4 opens
  std::string autoplayReport;      // where the bot writes its report of the run (JSON)
  MsaaSetting msaa{};              // anti-aliasing of the window: automatic unless forced
};

// Parses argv. Returns nothing when the game should run; otherwise the exit code (0 after --help,
// 2 for a bad command line) with the message already written to `out`/`err`. `msaaEnv` is the
// AV_MSAA environment variable (null when unset): the anti-aliasing when --msaa is not given.
std::optional<int> ParseOptions(int argc, const char* const* argv, Options& opt, std::ostream& out,
                                std::ostream& err, const char* msaaEnv = nullptr);

}  // namespace av
