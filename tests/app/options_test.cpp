/*
 * Checks how a command line, with an optional anti-aliasing value from the environment, becomes
 * either an Options value or an exit code. Parse builds an argv around the given arguments and
 * hands back the result of ParseOptions: an empty optional means the run may go on, a number is
 * the code to exit with. Accepted flags and defaults come first, then tables of refused input,
 * then the limits of the numeric ranges. Each parse gets a fresh Options, so no value carries over
 * to the next.
 */
#include "app/options.h"

#include <gtest/gtest.h>

#include <sstream>
#include <vector>

namespace av {
namespace {

// The arguments come by value because the program name is inserted into them. The environment's
// value is a parameter, null meaning unset, so a test need not touch the process environment.
std::optional<int> Parse(std::vector<const char*> args, Options& opt, std::string* errText = nullptr,
                         const char* msaaEnv = nullptr) {
  // Argument 0 is the program name, as in main, so the caller's first argument lands at index 1.
  // Without it that argument would sit in the name's place.
  args.insert(args.begin(), "ambervoss");
  std::ostringstream out, err;
  auto r = ParseOptions(static_cast<int>(args.size()), args.data(), opt, out, err, msaaEnv);
  if (errText) *errText = err.str();
  return r;
}

// EXPECT_FALSE on the result asks whether the optional is empty; an exit code of 0 would fail here
// too.
TEST(Options, AcceptsEveryFlag) {
  Options o;
  EXPECT_FALSE(Parse({"--headless", "--content", "c", "--data-dir", "d", "--seed", "42", "--seconds", "2.5",
                      "--script", "s.json", "--dump-state", "o.json", "--screen", "405x720", "--screenshot",
                      "p.png", "--fullscreen", "--safe-area", "0,40,720,1200", "--scene", "Scenes/Showcase"},
                     o));
  EXPECT_TRUE(o.headless);
  EXPECT_EQ(o.contentDir, "c");
  EXPECT_EQ(o.dataDir, "d");
  EXPECT_EQ(o.seed, 42u);
  EXPECT_DOUBLE_EQ(*o.seconds, 2.5);
  EXPECT_EQ(o.script, "s.json");
  EXPECT_EQ(o.dumpState, "o.json");
  EXPECT_EQ(o.screenWidth, 405);
  EXPECT_EQ(o.screenHeight, 720);
  EXPECT_EQ(o.screenshot, "p.png");
  EXPECT_TRUE(o.fullscreen);
  // An assertion, because the next line dereferences the optional. The second of the four numbers
  // is y, so "0,40,720,1200" gives 40.
  ASSERT_TRUE(o.safeArea);
  EXPECT_FLOAT_EQ(o.safeArea->y, 40);
  EXPECT_EQ(o.scene, "Scenes/Showcase");
}

// The time and the seed stay empty rather than 0, which keeps "not given" apart from a given seed
// of 0.
TEST(Options, DefaultsWhenNothingIsGiven) {
  Options o;
  EXPECT_FALSE(Parse({}, o));
  EXPECT_FALSE(o.headless);
  EXPECT_EQ(o.screenWidth, 720);
  EXPECT_EQ(o.screenHeight, 1280);
  EXPECT_FALSE(o.seconds);
  EXPECT_FALSE(o.seed);
}

TEST(Options, AutoplayAndItsReport) {
  Options o;
  EXPECT_FALSE(Parse({"--headless", "--autoplay", "--autoplay-report", "r.json"}, o));
  EXPECT_TRUE(o.autoplay);
  EXPECT_EQ(o.autoplayReport, "r.json");
  Options plain;
  EXPECT_FALSE(Parse({"--headless", "--seconds", "1"}, plain));
  EXPECT_FALSE(plain.autoplay);
  EXPECT_TRUE(plain.autoplayReport.empty());
}

// The anti-aliasing: automatic unless --msaa or AV_MSAA forces it; the command line wins over the
// environment, and a value that names no setting is refused from either.
TEST(Options, AntiAliasingFromTheCommandLineOrTheEnvironment) {
  // An empty exit means the parse is accepted. The last two fields are compared for accepted rows
  // and ignored for refused ones.
  struct Case {
    std::vector<const char*> args;
    const char* env;
    std::optional<int> exit;
    bool automatic;
    int samples;
  };
  const std::vector<Case> cases = {
      {{}, nullptr, std::nullopt, true, 0},
      {{}, "", std::nullopt, true, 0},  // set but empty: as unset
      {{"--msaa", "off"}, nullptr, std::nullopt, false, 0},
      {{"--msaa", "4"}, nullptr, std::nullopt, false, 4},
      {{}, "4", std::nullopt, false, 4},
      {{}, "off", std::nullopt, false, 0},
      {{"--msaa", "off"}, "4", std::nullopt, false, 0},  // the command line wins
      {{"--msaa", "auto"}, "off", std::nullopt, true, 0},
      {{"--msaa", "3"}, nullptr, 2, true, 0},
      {{"--msaa", ""}, nullptr, 2, true, 0},
      {{}, "lots", 2, true, 0},
      {{"--msaa", "lots"}, "4", 2, true, 0},
  };
  for (const Case& c : cases) {
    Options o;
    std::string err;
    const auto r = Parse(c.args, o, &err, c.env);
    // The trace is built after the parse so that it can carry the error text. A row with arguments
    // has two, so index 1 is the value after --msaa.
    SCOPED_TRACE(std::string(c.args.empty() ? "" : c.args[1]) + " env " + (c.env ? c.env : "unset") + ": " + err);
    ASSERT_EQ(r, c.exit);
    if (r) {
      EXPECT_NE(err.find("wants auto, off, 2, 4 or 8"), std::string::npos);
      continue;
    }
    EXPECT_EQ(o.msaa.automatic, c.automatic);
    EXPECT_EQ(o.msaa.samples, c.samples);
  }
}

TEST(Options, HelpExitsWithZero) {
  Options o;
  EXPECT_EQ(Parse({"--help"}, o), 0);
}

TEST(Options, BadCommandLinesExitWithTwo) {
  // Some rows sit just past a limit: 18446744073709551616 is 2^64, one more than 64 bits hold, and
  // 4294967312 is 2^32 + 16, which cut to 32 bits leaves 16. The row 0x100 is a width of 0 and a
  // height of 100.
  const std::vector<std::vector<const char*>> bad = {
      {"--nope"},
      {"--seconds", "abc"},
      {"--seconds", "-1"},
      {"--seconds", "0"},
      {"--seed", "x"},
      {"--screen", "720"},
      {"--screen", "720x"},
      {"--screen", "0x100"},
      {"--screen", "720x1280x3"},
      {"--safe-area", "1,2,3"},
      {"--safe-area", "0,0,-5,10"},
      {"--safe-area", "0,0,nan,10"},
      {"--safe-area", "0,0,1e400,10"},
      {"--script"},
      {"stray"},
      // Values that used to be taken: a run that never ends, a seed that wraps round, a width that
      // wraps to 16, a folder that silently means the default.
      {"--seconds", "nan"},
      {"--seconds", "inf"},
      {"--seconds", "-inf"},
      {"--seconds", "1e400"},
      {"--seed", "-1"},
      {"--seed", "+1"},
      {"--seed", "18446744073709551616"},
      {"--seed", "1.5"},
      {"--seed", " 7"},
      {"--seed", ""},
      {"--screen", "4294967312x16"},
      {"--screen", "16x4294967312"},
      {"--screen", "-720x1280"},
      {"--screen", "+720x1280"},
      {"--screen", " 720x1280"},
      {"--screen", "720x1280 "},
      {"--screen", "720.5x1280"},
      {"--data-dir", ""},
      {"--content", ""},
      {"--script", ""},
      {"--dump-state", ""},
      {"--screenshot", ""},
      {"--scene", ""},
      {"--autoplay", "--autoplay-report", ""},
      {"--autoplay-report", "r.json"},                          // a report of no bot
      {"--autoplay", "--script", "s.json"},                     // two fingers
      {"--autoplay", "--autoplay-report"},
  };
  for (auto& args : bad) {
    Options o;
    std::string err;
    EXPECT_EQ(Parse(args, o, &err), 2) << args[0] << " " << (args.size() > 1 ? args[1] : "");
    EXPECT_NE(err.find("Usage"), std::string::npos) << "no usage message for " << args[0];
  }
}

// Both ends are inclusive: 2^64 - 1 and 0 for the seed, 16 and 16384 for either side of the
// screen. A capital X separates the sides as well.
TEST(Options, NumbersAtTheEndsOfTheirRanges) {
  Options o;
  EXPECT_FALSE(Parse({"--seed", "18446744073709551615", "--seconds", "1e-3", "--screen", "16x16384"}, o));
  EXPECT_EQ(o.seed, 18446744073709551615u);
  EXPECT_DOUBLE_EQ(*o.seconds, 1e-3);
  EXPECT_EQ(o.screenWidth, 16);
  EXPECT_EQ(o.screenHeight, 16384);
  Options zero;
  EXPECT_FALSE(Parse({"--seed", "0", "--screen", "16384X16"}, zero));
  EXPECT_EQ(zero.seed, 0u);
  EXPECT_EQ(zero.screenWidth, 16384);
  std::string err;
  Options nan;
  // NaN compares false with any number, so a plain test for "0 or less" would let it through.
  EXPECT_EQ(Parse({"--seconds", "nan"}, nan, &err), 2);
  EXPECT_NE(err.find("--seconds wants a finite number of seconds above 0, got nan"), std::string::npos) << err;
}

}  // namespace
}  // namespace av
