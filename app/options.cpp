/*
 * Turns the command line into Options, or into an exit code when no game should run. CLI11 splits
 * the arguments and fills flags, paths and seconds directly, while seed, screen, safe area and
 * samples arrive as text and are parsed here under stricter rules. The checks run in sequence and
 * the first refusal returns, so opt can be partly filled when a code comes back.
 */
#include "app/options.h"

#include <CLI/CLI.hpp>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <string_view>

namespace av {

namespace {
// A whole text of decimal digits (no sign, no space) that fits T.
template <class T>
bool ParseDigits(std::string_view s, T& out) {
  if (s.empty()) return false;
  // Needed for signed types, where from_chars would accept "-5".
  for (char c : s)
    if (c < '0' || c > '9') return false;
  T v{};
  // A number too big for T ends in an error code, such as 18446744073709551616 for a 64-bit seed,
  // and out keeps its old value.
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc{} || end != s.data() + s.size()) return false;
  out = v;
  return true;
}

// Splits at the first x: "720x1280" gives 720 and 1280, while "720x1280x3" leaves "1280x3", which
// the digit check refuses. w and h change only when both sides pass.
bool ParseScreen(const std::string& s, int& w, int& h) {
  const std::size_t x = s.find_first_of("xX");
  if (x == std::string::npos) return false;
  int a = 0, b = 0;
  if (!ParseDigits(std::string_view(s).substr(0, x), a) || !ParseDigits(std::string_view(s).substr(x + 1), b))
    return false;
  if (a < 16 || b < 16 || a > 16384 || b > 16384) return false;
  w = a;
  h = b;
  return true;
}

bool ParseSafeArea(const std::string& s, SafeAreaRect& r) {
  float v[4];
  char extra = 0;
  // The trailing %c catches leftovers: "0,0,720,1280px" converts five items instead of four and is
  // refused. %f also reads "nan" and "inf", hence the finite check after it.
  if (std::sscanf(s.c_str(), "%f,%f,%f,%f%c", &v[0], &v[1], &v[2], &v[3], &extra) != 4) return false;
  for (float f : v)
    if (!std::isfinite(f) || f < 0) return false;
  if (v[2] <= 0 || v[3] <= 0) return false;
  r = {v[0], v[1], v[2], v[3]};
  return true;
}
}  // namespace

std::optional<int> ParseOptions(int argc, const char* const* argv, Options& opt, std::ostream& out,
                                std::ostream& err, const char* msaaEnv) {
  CLI::App app{"Ambervoss - drag to walk, chop, mine, build and sail on."};
  app.set_help_flag("-h,--help", "Show this help and exit");
  std::string screen, safeArea, seed, msaa;
  double seconds = 0;
  app.add_flag("--headless", opt.headless, "Run without a window or audio device");
  app.add_option("--content", opt.contentDir, "Content folder (templates, sounds, sprites)");
  app.add_option("--data-dir", opt.dataDir, "Folder of the player's saved progress (prefs.db)");
  auto* seedOpt = app.add_option("--seed", seed, "Seed of the random numbers, for reproducible runs");
  auto* secondsOpt = app.add_option("--seconds", seconds, "Stop after this many seconds of game time");
  app.add_option("--script", opt.script, "Scenario script (JSON) that drives the finger");
  app.add_option("--dump-state", opt.dumpState, "Write the state dump (JSON) here when the run ends");
  auto* screenOpt = app.add_option("--screen", screen, "Headless screen size WxH (default 720x1280)");
  app.add_option("--screenshot", opt.screenshot, "Write a PNG of the last frame here when the run ends");
  app.add_flag("--fullscreen", opt.fullscreen, "Open the window full screen");
  auto* safeOpt = app.add_option("--safe-area", safeArea, "Simulated safe area x,y,w,h in screen pixels");
  app.add_option("--scene", opt.scene, "Asset path of the scene to run (default Scenes/Main)");
  app.add_flag("--autoplay", opt.autoplay, "Let the bot play from the stored progress until island 4 opens");
  auto* reportOpt = app.add_option("--autoplay-report", opt.autoplayReport, "Write the bot's report of the run (JSON) here");
  auto* msaaOpt = app.add_option("--msaa", msaa,
                                 "Anti-aliasing samples of the window: auto (none on a software renderer, "
                                 "else 4), off, 2, 4 or 8 (default: AV_MSAA, else auto)");

  try {
    // A request for help is thrown as a kind of ParseError, so its handler must come first or
    // --help would exit with 2.
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    out << app.help();
    return 0;
  } catch (const CLI::ParseError& e) {
    err << "ambervoss: " << e.what() << "\n\n" << app.help();
    return 2;
  }
  // Prints the message with the help and yields the exit code, so a check can return it directly.
  auto refuse = [&](const std::string& message) {
    err << "ambervoss: " << message << "\n\n" << app.help();
    return 2;
  };
  // A path or name given as an empty text would silently mean the default: refuse it.
  const std::pair<const char*, const std::string*> named[] = {
      {"--content", &opt.contentDir}, {"--data-dir", &opt.dataDir},       {"--script", &opt.script},
      {"--dump-state", &opt.dumpState}, {"--screenshot", &opt.screenshot}, {"--scene", &opt.scene},
      {"--autoplay-report", &opt.autoplayReport}};
  for (const auto& [flag, value] : named)
    if (app.count(flag) && value->empty()) return refuse(std::string(flag) + " wants a non-empty value");
  // An option pointer tests true when that option was given on the command line.
  if (*reportOpt && !opt.autoplay) return refuse("--autoplay-report needs --autoplay");
  if (opt.autoplay && !opt.script.empty())
    return refuse("--autoplay and --script both want the finger: give one of them");
  // Without --seed the field stays empty, which makes RunGame seed from the clock.
  if (*seedOpt) {
    std::uint64_t v = 0;
    if (!ParseDigits(seed, v))
      return refuse("--seed wants a whole number from 0 to 18446744073709551615, got '" + seed + "'");
    opt.seed = v;
  }
  if (*secondsOpt) {
    if (!std::isfinite(seconds) || seconds <= 0) {
      std::ostringstream shown;
      shown << seconds;
      return refuse("--seconds wants a finite number of seconds above 0, got " + shown.str());
    }
    opt.seconds = seconds;
  }
  if (*screenOpt) {
    if (!ParseScreen(screen, opt.screenWidth, opt.screenHeight))
      return refuse("--screen wants WIDTHxHEIGHT in pixels (16 to 16384), got '" + screen + "'");
    // Tells a requested 720x1280 from the default of the same size.
    opt.screenGiven = true;
  }
  // The option wins, and then the variable is not even parsed. An AV_MSAA that is set but empty
  // counts as unset. The refusal names whichever of the two supplied the value.
  if (*msaaOpt || (msaaEnv && *msaaEnv)) {
    const std::string given = *msaaOpt ? msaa : std::string(msaaEnv);
    const auto setting = ParseMsaaSetting(given);
    if (!setting)
      return refuse(std::string(*msaaOpt ? "--msaa" : "AV_MSAA") + " wants auto, off, 2, 4 or 8, got '" + given + "'");
    opt.msaa = *setting;
  }
  if (*safeOpt) {
    SafeAreaRect r;
    if (!ParseSafeArea(safeArea, r))
      return refuse("--safe-area wants x,y,w,h (non-negative numbers, w and h above 0), got '" + safeArea + "'");
    opt.safeArea = r;
  }
  return std::nullopt;
}

}  // namespace av
