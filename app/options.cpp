#include "app/options.h"

#include <CLI/CLI.hpp>
#include <cmath>
#include <cstdio>
#include <sstream>

namespace av {

namespace {
bool ParseScreen(const std::string& s, int& w, int& h) {
  int a = 0, b = 0;
  char x = 0, extra = 0;
  if (std::sscanf(s.c_str(), "%d%c%d%c", &a, &x, &b, &extra) != 3 || (x != 'x' && x != 'X')) return false;
  if (a < 16 || b < 16 || a > 16384 || b > 16384) return false;
  w = a;
  h = b;
  return true;
}

bool ParseSafeArea(const std::string& s, SafeAreaRect& r) {
  float v[4];
  char extra = 0;
  if (std::sscanf(s.c_str(), "%f,%f,%f,%f%c", &v[0], &v[1], &v[2], &v[3], &extra) != 4) return false;
  for (float f : v)
    if (!std::isfinite(f) || f < 0) return false;
  if (v[2] <= 0 || v[3] <= 0) return false;
  r = {v[0], v[1], v[2], v[3]};
  return true;
}
}  // namespace

std::optional<int> ParseOptions(int argc, const char* const* argv, Options& opt, std::ostream& out,
                                std::ostream& err) {
  CLI::App app{"Ambervoss - drag to walk, chop, mine, build and sail on."};
  app.set_help_flag("-h,--help", "Show this help and exit");
  std::string screen, safeArea;
  double seconds = 0;
  std::uint64_t seed = 0;
  app.add_flag("--headless", opt.headless, "Run without a window or audio device");
  app.add_option("--content", opt.contentDir, "Content folder (templates, sounds, sprites)");
  app.add_option("--data-dir", opt.dataDir, "Folder of the player's saved progress (prefs.db)");
  auto* seedOpt = app.add_option("--seed", seed, "Seed of the random numbers, for reproducible runs");
  auto* secondsOpt = app.add_option("--seconds", seconds, "Stop after this many seconds of game time")
                         ->check(CLI::PositiveNumber);
  app.add_option("--script", opt.script, "Scenario script (JSON) that drives the finger");
  app.add_option("--dump-state", opt.dumpState, "Write the state dump (JSON) here when the run ends");
  auto* screenOpt = app.add_option("--screen", screen, "Headless screen size WxH (default 720x1280)");
  app.add_option("--screenshot", opt.screenshot, "Write a PNG of the last frame here when the run ends");
  app.add_flag("--fullscreen", opt.fullscreen, "Open the window full screen");
  auto* safeOpt = app.add_option("--safe-area", safeArea, "Simulated safe area x,y,w,h in screen pixels");
  app.add_option("--scene", opt.scene, "Asset path of the scene to run (default Scenes/Main)");
  app.add_flag("--autoplay", opt.autoplay, "Let the bot play from the stored progress until island 4 opens");
  auto* reportOpt = app.add_option("--autoplay-report", opt.autoplayReport, "Write the bot's report of the run (JSON) here");

  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    out << app.help();
    return 0;
  } catch (const CLI::ParseError& e) {
    err << "ambervoss: " << e.what() << "\n\n" << app.help();
    return 2;
  }
  if (*reportOpt && !opt.autoplay) {
    err << "ambervoss: --autoplay-report needs --autoplay\n\n" << app.help();
    return 2;
  }
  if (opt.autoplay && !opt.script.empty()) {
    err << "ambervoss: --autoplay and --script both want the finger: give one of them\n\n" << app.help();
    return 2;
  }
  if (*seedOpt) opt.seed = seed;
  if (*secondsOpt) opt.seconds = seconds;
  if (*screenOpt) {
    if (!ParseScreen(screen, opt.screenWidth, opt.screenHeight)) {
      err << "ambervoss: --screen wants WIDTHxHEIGHT in pixels (16 to 16384), got '" << screen << "'\n\n"
          << app.help();
      return 2;
    }
    opt.screenGiven = true;
  }
  if (*safeOpt) {
    SafeAreaRect r;
    if (!ParseSafeArea(safeArea, r)) {
      err << "ambervoss: --safe-area wants x,y,w,h (non-negative numbers, w and h above 0), got '"
          << safeArea << "'\n\n"
          << app.help();
      return 2;
    }
    opt.safeArea = r;
  }
  return std::nullopt;
}

}  // namespace av
