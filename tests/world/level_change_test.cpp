// Moving between islands on the real session: the island a stored level opens, winning, travelling
// from the level menu (older islands stand finished), the states that refuse a journey, the end
// screens' buttons, the pause in real time and the analytics reports.
#include <string>
#include <vector>

#include "platform/sdk/publisher.h"
#include "world_fixture.h"

namespace av::testing {
namespace {

// Spot shared by the tests' docks sites. Sites with uid 5 go onto different island templates, so
// they never stand on top of each other.
const Vec3 kA{30, 0, 30};

// `stored` is the saved level number, `current` the level play should open on, and `real` the
// template it is built from.
struct OpenCase {
  int stored, current, real;
};
// Parameterised test names contain slashes; the fixture's SetUp turns them into underscores before
// naming its content folder.
class OpeningIslandTest : public WorldTest, public ::testing::WithParamInterface<OpenCase> {};

TEST_P(OpeningIslandTest, StoredLevelChoosesIslandAndTemplate) {
  const OpenCase& c = GetParam();
  // The level must be stored before LoadMain, which picks the island from it.
  StoreInt("level", c.stored);
  LoadMain();
  EXPECT_EQ(levels->currentLevel(), c.current);
  EXPECT_EQ(levels->realLevel(), c.real);
  EXPECT_EQ(gameplay->world->name(), "Level" + std::to_string(c.real));
}
// Levels beyond the third reuse the templates in turn: 5 gives (5 - 1) % 3 + 1 = 2 and 6 gives 3.
// A stored 0 opens level 1.
INSTANTIATE_TEST_SUITE_P(World, OpeningIslandTest,
                         ::testing::Values(OpenCase{1, 1, 1}, OpenCase{5, 5, 2}, OpenCase{6, 6, 3}, OpenCase{0, 1, 1}));

// Flattens the analytics log to short strings in the order reported, such as "game_started:3" or
// "game_finished:won". Without a publisher the list is empty, which is why the first test asserts
// that one exists.
std::vector<std::string> Events() {
  std::vector<std::string> out;
  if (Publisher* p = GamePublisher())
    for (const auto& e : p->analytics.events()) {
      // Built up piece by piece: GCC 12 warns falsely (-Wrestrict) about ":" + std::to_string(...).
      std::string s = e.name;
      // An event that carries a result is written with it; others show their island number
      // instead.
      if (e.won) {
        s += *e.won ? ":won" : ":lost";
      } else {
        s += ':';
        s += std::to_string(e.island);
      }
      out.push_back(std::move(s));
    }
  return out;
}

TEST_F(WorldTest, WinningTheFurthestIslandMovesOnWithNoSavedBuildings) {
  StoreInt("level", 3);
  AddToIsland(3, Site(5, StructureType::Docks, 4, 0, kA));
  // Level 4 is built from template 1, so that template needs its own site 5 to show that the saved
  // wood is not carried over.
  AddToIsland(1, Site(5, StructureType::Docks, 4, 0, kA));
  StoreText("structures", "6-5-0-2-0");
  LoadMain();
  ASSERT_NE(GamePublisher(), nullptr);
  // The second field of the stored entry is the uid, so this entry belongs to site 5 and gives it
  // 2 of its 4 logs.
  EXPECT_EQ(SiteOf(5).curWood, 2);
  Press(360, 640);
  Release();
  EXPECT_EQ(Events(), (std::vector<std::string>{"game_started:3"}));
  // The transition's midway action; game time stopped does not hold the next island back.
  scene.clock().setTimeScale(0);
  levels->NextLevel();
  EXPECT_EQ(levels->currentLevel(), 4);
  EXPECT_EQ(levels->realLevel(), 1);
  EXPECT_EQ(PlayerPreferences::GetLevel(), 4);
  // Stored returns "<absent>" for a missing key, so an empty string here means the key exists and
  // was cleared.
  EXPECT_EQ(Stored("structures"), "");
  EXPECT_EQ(Events(), (std::vector<std::string>{"game_started:3", "game_finished:won"}));
  EXPECT_EQ(gameplay->state, SceneState::MainMenu);
  Step();
  EXPECT_EQ(gameplay->world.get(), nullptr);
  for (int i = 0; i < 4; ++i) Step();  // 5 frames: 0.083 s
  EXPECT_EQ(gameplay->world.get(), nullptr);
  // Two more frames bring the wait to 7 / 60, about 0.117 s. With the check after five frames,
  // this places the rebuild between the two, measured while the time scale is 0.
  Step();
  Step();
  ASSERT_NE(gameplay->world.get(), nullptr);
  EXPECT_EQ(gameplay->world->name(), "Level1");
  // Island 4 is the furthest now: its sites start fresh.
  EXPECT_FALSE(SiteOf(5).isCompleted);
  EXPECT_EQ(SiteOf(5).curWood, 0);
  scene.clock().setTimeScale(1);
}

TEST_F(WorldTest, TravellingToAnOlderIslandShowsItFinished) {
  StoreInt("level", 3);
  StoreText("structures", "6-5-0-2-0");  // island 3's half-built docks
  StoreText("mounts", "50");
  StoreText("game_status", "3,1,1,1");
  // Same uid as the half-built docks saved for island 3: if that entry were applied here, this
  // site would show 2 logs instead of standing finished.
  AddToIsland(1, Site(5, StructureType::Docks, 4, 0, kA));
  AddToIsland(1, Site(6, StructureType::Stable, 2, 0, Vec3(36, 0, 30), {Pad(50, InteractionType::Purchase_Mount)}));
  AddToIsland(1, Pad(60, InteractionType::Upgrade_Carry));
  AddToIsland(3, Site(5, StructureType::Docks, 4, 0, kA));
  LoadMain();
  levels->ChangeLevel(1, "World 1", 1);
  ASSERT_FALSE(gui->transitionRequests().empty());
  EXPECT_EQ(gui->transitionRequests().back().headerText, "World 1");
  EXPECT_EQ(gui->transitionRequests().back().middleText, "Traveling to Level 1");
  // The old island stays up during the transition, so wait first for it to go and then for the new
  // one. Each loop stops after 600 frames, so a stuck journey fails the assertions below instead
  // of hanging.
  for (int i = 0; i < 600 && gameplay->world && gameplay->world->name() != "Level1"; ++i) Step();
  for (int i = 0; i < 600 && !(gameplay->world && gameplay->world->name() == "Level1"); ++i) Step();
  ASSERT_NE(gameplay->world.get(), nullptr);
  ASSERT_EQ(gameplay->world->name(), "Level1");
  EXPECT_EQ(levels->currentLevel(), 1);
  // Travelling back changes only the level being played; the stored furthest level stays at 3.
  EXPECT_EQ(PlayerPreferences::GetLevel(), 3);
  // Every building finished whatever "structures" holds; purchases and upgrades from their keys.
  EXPECT_EQ(MySites().size(), 2u);
  for (StructureController* s : World().structures) EXPECT_TRUE(s->isCompleted) << s->uid;
  EXPECT_EQ(gameplay->totalStructureBuilt, static_cast<int>(World().structures.size()));
  EXPECT_TRUE(PadOf(50).isPurchased);
  EXPECT_EQ(PadOf(60).level, 3);
  EXPECT_EQ(Stored("structures"), "6-5-0-2-0");

  // Winning the older island goes on to the next one, leaving the furthest island and its saved
  // buildings as they were.
  levels->NextLevel();
  // Long enough to cover the pause before the next island is built.
  Run(0.2);
  EXPECT_EQ(levels->currentLevel(), 2);
  EXPECT_EQ(gameplay->world->name(), "Level2");
  EXPECT_EQ(PlayerPreferences::GetLevel(), 3);
  EXPECT_EQ(Stored("structures"), "6-5-0-2-0");
}

struct StateCase {
  SceneState state;
  bool travels;
};
// Names each case after its state. The table is indexed by the enum's value, so its order must
// match SceneState.
std::string StateName(const ::testing::TestParamInfo<StateCase>& i) {
  static const char* const kNames[] = {"MainMenu", "InGame", "DeadStage", "WinStage", "LevelMenu"};
  return kNames[static_cast<int>(i.param.state)];
}
class ChangeLevelStateTest : public WorldTest, public ::testing::WithParamInterface<StateCase> {};

TEST_P(ChangeLevelStateTest, TravelsOnlyFromTheMainMenuOrPlay) {
  const StateCase& c = GetParam();
  StoreInt("level", 2);
  LoadMain();
  gameplay->state = c.state;
  // Counted beforehand so that only requests made by ChangeLevel are compared.
  const std::size_t before = gui->transitionRequests().size();
  levels->ChangeLevel(1, "World 1", 1);
  EXPECT_EQ(gui->transitionRequests().size(), before + (c.travels ? 1 : 0));
  EXPECT_EQ(levels->currentLevel(), c.travels ? 1 : 2);
  // An accepted journey leaves the state at WinStage, which itself refuses travel, so a second
  // request cannot start while one is under way.
  EXPECT_EQ(gameplay->state, c.travels ? SceneState::WinStage : c.state);
  EXPECT_EQ(Movement().movementDisabled, c.travels);
}
INSTANTIATE_TEST_SUITE_P(World, ChangeLevelStateTest,
                         ::testing::Values(StateCase{SceneState::MainMenu, true}, StateCase{SceneState::InGame, true},
                                           StateCase{SceneState::WinStage, false},
                                           StateCase{SceneState::LevelMenu, false},
                                           StateCase{SceneState::DeadStage, false}),
                         StateName);

// Both rounds run in one session, so the counts add up: the loss from the first round is still
// expected in the second.
TEST_F(WorldTest, EndScreenButtonsCountAndRebuildTheSameIsland) {
  StoreInt("level", 2);
  LoadMain();
  struct Case {
    bool success;
    int level, wins, losses;
    const char* event;
  };
  // A win raises the stored level from 2 to 3, yet the island rebuilt below is still level 2,
  // unlike NextLevel, which moves on.
  for (const Case& c : std::vector<Case>{{false, 2, 0, 1, "game_finished:lost"}, {true, 3, 1, 1, "game_finished:won"}}) {
    gameplay->EndSession();
    scene.clock().setTimeScale(0);
    if (c.success)
      levels->OnLevelSuccess();
    else
      levels->OnLevelFail();
    EXPECT_EQ(PlayerPreferences::GetLevel(), c.level);
    EXPECT_EQ(PlayerPreferences::GetWinCount(), c.wins);
    EXPECT_EQ(PlayerPreferences::GetLoseCount(), c.losses);
    EXPECT_EQ(Events().back(), c.event);
    Step();
    EXPECT_EQ(gameplay->world.get(), nullptr);
    // Seven frames in all since the button, past the pause even though game time is stopped.
    for (int i = 0; i < 6; ++i) Step();
    ASSERT_NE(gameplay->world.get(), nullptr);
    EXPECT_EQ(levels->currentLevel(), 2);
    EXPECT_EQ(gameplay->world->name(), "Level2");
    // Game time runs again before the next round ends its session.
    scene.clock().setTimeScale(1);
  }
}

}  // namespace
}  // namespace av::testing
