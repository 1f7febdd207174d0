// Every sound the game plays by name has a clip in content/Sounds that synthesizes into something
// audible, of a length that fits what it is.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "platform/audio/audio_clip.h"

namespace av {
namespace {

namespace fs = std::filesystem;

// AV_SOURCE_DIR is set at build time, so the files are found whatever directory the test runs in.
fs::path SoundsDir() { return fs::path(AV_SOURCE_DIR) / "content" / "Sounds"; }

// Goes straight from file to samples without the asset database. A file that is missing or
// malformed makes the JSON parser throw.
AudioClip Load(const fs::path& file) {
  std::ifstream in(file);
  return Synthesize(ParseClipDesc(nlohmann::json::parse(in)));
}

TEST(SoundsContent, EveryPlayedNameHasAFittingClip) {
  struct Case {
    const char* name;
    double minSeconds, maxSeconds;
    bool loop;
  };
  // Each row holds the name, the shortest and longest accepted length in seconds, and whether the
  // clip must loop. A Button click may last 0.02 to 0.3 s, while Music must loop and last 8 to 60
  // s.
  const Case cases[] = {
      {"Bonus", 0.1, 1.5, false},        {"BuildingComplete1", 0.3, 3, false},
      {"BuildingComplete2", 0.3, 3, false}, {"Button", 0.02, 0.3, false},
      {"CoinCollect", 0.1, 1, false},    {"CropHit", 0.05, 0.6, false},
      {"Gain", 0.2, 1.5, false},         {"LevelWin", 1, 5, false},
      {"LevelFail", 0.8, 4, false},      {"LeftF", 0.03, 0.25, false},
      {"RightF", 0.03, 0.25, false},     {"Mounted", 0.15, 1.5, false},
      {"Pop", 0.03, 0.4, false},         {"Pop2", 0.03, 0.4, false},
      {"Seeding", 0.1, 1, false},        {"Sell", 0.1, 1, false},
      {"StoneBreak", 0.15, 1.5, false},  {"StoneHit1", 0.04, 0.4, false},
      {"StoneHit2", 0.04, 0.4, false},   {"StoneHit3", 0.04, 0.4, false},
      {"StonePlace", 0.03, 0.4, false},  {"WoodPlace", 0.03, 0.4, false},
      {"Swing", 0.08, 0.6, false},       {"TreeCut", 0.08, 0.8, false},
      {"TreeCut2", 0.3, 2.5, false},     {"TreeHit1", 0.05, 0.6, false},
      {"WorkerCreated", 0.2, 1.5, false}, {"Music", 8, 60, true},
      {"Building", 0.2, 2, true},        {"MineCartGoing", 0.3, 3, true},
      {"MineWorking", 0.3, 3, true},
  };
  for (const Case& c : cases) {
    fs::path file = SoundsDir() / (std::string(c.name) + ".clip.json");
    // A missing file ends the test here with its path, where Load would only throw a parse error.
    // The checks below let the loop go on, so one run reports every clip that does not fit.
    ASSERT_TRUE(fs::exists(file)) << file;
    AudioClip clip = Load(file);
    EXPECT_GE(clip.length(), c.minSeconds) << c.name;
    EXPECT_LE(clip.length(), c.maxSeconds) << c.name;
    EXPECT_EQ(clip.loop, c.loop) << c.name;
    EXPECT_GT(clip.Peak(), 0.2f) << c.name;   // audible
    EXPECT_LT(clip.Peak(), 0.99f) << c.name;  // leaves headroom, never clips
  }
}

TEST(SoundsContent, StoneHitsAreDistinct) {
  AudioClip a = Load(SoundsDir() / "StoneHit1.clip.json"), b = Load(SoundsDir() / "StoneHit2.clip.json"),
            c = Load(SoundsDir() / "StoneHit3.clip.json");
  EXPECT_NE(a.samples, b.samples);
  EXPECT_NE(b.samples, c.samples);
  EXPECT_NE(Load(SoundsDir() / "LeftF.clip.json").samples, Load(SoundsDir() / "RightF.clip.json").samples);
}

// Also covers clips that the table above does not list.
TEST(SoundsContent, EveryFileInTheFolderIsValid) {
  int n = 0;
  for (const auto& e : fs::directory_iterator(SoundsDir())) {
    if (e.path().string().ends_with(".clip.json")) {
      EXPECT_NO_THROW(Load(e.path())) << e.path();
      ++n;
    }
  }
  // The table above has 31 names; the lower bound also keeps an empty folder from passing without
  // a single check.
  EXPECT_GE(n, 31);
}

}  // namespace
}  // namespace av
