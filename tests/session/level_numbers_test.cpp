// Island numbers to template numbers, the win check's refusals, the ship's end point.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/game_play_manager.h"
#include "core/level_manager.h"
#include "core/ship_controller.h"

namespace av {
namespace {

// Checks three rules that need no scene: which template an island number maps to, why the ship may
// not sail yet, and where a sailing ship ends up. Each is a table of inputs and expected results,
// run through LevelManager, WinCheckRefusal and ShipEndPoint.
TEST(LevelManager, TemplateNumberWrapsAroundTheTemplates) {
  struct Case {
    int numLevels, level, real;
  };
  // Numbers count from 1, so with three templates island 5 gives (5 - 1) mod 3 + 1 = 2. Island 0
  // wraps backwards to 3, and a template count of zero or less gives 1.
  const std::vector<Case> cases = {
      {3, 1, 1}, {3, 2, 2}, {3, 3, 3}, {3, 4, 1}, {3, 5, 2}, {3, 6, 3}, {3, 100, 1},
      {1, 7, 1}, {5, 5, 5}, {5, 6, 1},
      // Broken numbers stay inside the templates instead of naming one that does not exist.
      {3, 0, 3}, {3, -1, 2}, {0, 4, 1}, {-2, 4, 1},
  };
  for (const Case& c : cases) {
    LevelManager l;
    l.numLevels = c.numLevels;
    EXPECT_EQ(l.GetRealLevelToPlay(c.level), c.real) << c.numLevels << " templates, island " << c.level;
    l.InitWithLevel(c.level);
    // The island number is kept as given, even 0 or -1; only the template number is wrapped.
    EXPECT_EQ(l.currentLevel(), c.level);
    EXPECT_EQ(l.realLevel(), c.real);
  }
}

TEST(GamePlayManager, WinCheckRefusals) {
  struct Case {
    const char* label;
    int level, built, sites, mounts;
    const char* refusal;  // nullptr: the ship may sail
  };
  // The order of the checks shows where several fail: island 4 with 0 of 3 built reports the
  // buildings, and the mounts only once those are done. Building more than the sites, 7 of 5, also
  // passes.
  const std::vector<Case> cases = {
      {"island 1 wins whatever was built", 1, 0, 9, 0, nullptr},
      {"island 2 wins whatever was built", 2, 0, 9, 0, nullptr},
      {"island 3 with a site unfinished", 3, 4, 5, 2, GamePlayManager::kFinishBuildingsText},
      {"island 3 with one mount", 3, 5, 5, 1, GamePlayManager::kBuyMountsText},
      {"island 3 with no mount entry", 3, 5, 5, 0, GamePlayManager::kBuyMountsText},
      {"island 3 complete with two mounts", 3, 5, 5, 2, nullptr},
      {"island 3 with more built than sites", 3, 7, 5, 3, nullptr},
      {"island 4 fails the building check first", 4, 0, 3, 5, GamePlayManager::kFinishBuildingsText},
      {"island 4 fails the mount check next", 4, 3, 3, 1, GamePlayManager::kBuyMountsText},
      {"island 4 never sails", 4, 3, 3, 5, GamePlayManager::kBuyItemsText},
      {"island 9 never sails", 9, 3, 3, 5, GamePlayManager::kBuyItemsText},
  };
  for (const Case& c : cases) {
    const char* got = WinCheckRefusal(c.level, c.built, c.sites, c.mounts);
    // A null result means no refusal and cannot be turned into a std::string, so both sides map it
    // to the same marker first.
    EXPECT_EQ(got ? std::string(got) : std::string("(sails)"), c.refusal ? std::string(c.refusal) : "(sails)")
        << c.label;
  }
  // The rows compare against these same constants and would not notice changed wording, so the
  // text is pinned here.
  EXPECT_STREQ(GamePlayManager::kFinishBuildingsText, "Finish all the buildings first.");
  EXPECT_STREQ(GamePlayManager::kBuyMountsText, "Buy at least two mounts from the stable.");
  EXPECT_STREQ(GamePlayManager::kBuyItemsText, "Buy all of the items in each level. :)");
}

TEST(ShipController, EndPointKeepsTheAxesWrittenAsZero) {
  struct Case {
    Vec3 current, target, end;
  };
  // A zero in the target means "stay on this axis": from (1, 2, 3), target (0, 0, 60) ends at (1,
  // 2, 60). A ship therefore cannot be sent to coordinate 0 this way.
  const std::vector<Case> cases = {
      {{1, 2, 3}, {0, 0, 60}, {1, 2, 60}},
      {{1, 2, 3}, {5, 0, 0}, {5, 2, 3}},
      {{1, 2, 3}, {0, 0, 0}, {1, 2, 3}},
      {{1, 2, 3}, {-4, 0.5f, -7}, {-4, 0.5f, -7}},
  };
  for (const Case& c : cases) {
    const Vec3 e = ShipEndPoint(c.current, c.target);
    EXPECT_EQ(e.x, c.end.x);
    EXPECT_EQ(e.y, c.end.y);
    EXPECT_EQ(e.z, c.end.z);
  }
}

}  // namespace
}  // namespace av
