/*
 * Pins down how the player's progress is laid out in the preferences store and how it reads back,
 * damaged values included. The calls are static and work on whichever store SetPrefs last
 * installed; the first operation after EndRun opens a run and adds one to the launch count. Most
 * tests save or plant a value, then check either the raw stored form or the value the reader makes
 * of it, so that writer and reader are held to the same format separately. The installed store is
 * a raw pointer, so each test has to clear or replace it before that store is destroyed.
 */
#include "core/player_preferences.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/prefs/prefs.h"
#include "platform/scene/scene.h"
#include "platform/scene/weak.h"

namespace av {

// Readable failures for the records.
void PrintTo(const StructureStatus& s, std::ostream* os) {
  *os << "{" << static_cast<int>(s.type) << " uid " << s.uid << (s.isCompleted ? " done" : " open") << " wood "
      << s.curWood << " stone " << s.curStone << "}";
}
// GoogleTest finds these overloads by argument-dependent lookup, so they stay in av with the
// records; inside the unnamed namespace below they would not be found and failures would print as
// raw bytes.
void PrintTo(const ItemSaveStatus& i, std::ostream* os) {
  *os << "{" << static_cast<int>(i.primaryType) << "," << static_cast<int>(i.secondaryType) << " uid " << i.uid << "}";
}
void PrintTo(const SaveStatus& s, std::ostream* os) {
  *os << "{" << s.carryLevel << "," << s.storageLevel << "," << s.pickaxeLevel << "," << s.axeLevel << "}";
}

namespace {

using P = PlayerPreferences;
using ST = StructureType;
using EP = EquipmentTypePrimary;
using ES = EquipmentTypeSecondary;

// Each test plays one run on its own in-memory store.
class ProgressStore : public ::testing::Test {
 protected:
  void SetUp() override {
    store = PrefsStore::InMemory();
    SetPrefs(store.get());
    // Closes a run that an earlier test may have left open, so that the first operation here opens
    // one on the new store and counts launch 1.
    P::EndRun();
  }
  void TearDown() override {
    // The run ends while its store is still installed, and the pointer is cleared before the
    // fixture's destructor frees the store.
    P::EndRun();
    SetPrefs(nullptr);
  }
  // What the store holds under `key` as text; "<int N>" for an integer, "<absent>" when missing.
  std::string Raw(std::string_view key) const {
    // Walks the entries instead of calling a typed getter, so that the stored type shows: the
    // integer 12 gives "<int 12>" while the text "12" gives "12".
    for (const auto& e : store->Entries())
      if (e.key == key) {
        if (auto* i = std::get_if<std::int64_t>(&e.value)) return "<int " + std::to_string(*i) + ">";
        return std::get<std::string>(e.value);
      }
    return "<absent>";
  }
  std::unique_ptr<PrefsStore> store;
};

// ---- a fresh store

TEST_F(ProgressStore, FreshStoreReadsAsANewPlayer) {
  // The store has no count yet, so opening the run takes it from 0 to 1.
  EXPECT_EQ(P::Instance().launchCount(), 1);
  EXPECT_EQ(P::GetLevel(), 1);
  EXPECT_EQ(P::GetCoins(), 0);
  EXPECT_EQ(P::GetSavedGameStatus(), SaveStatus{});
  EXPECT_EQ(P::GetSavedGameStatus(), (SaveStatus{1, 1, 1, 1}));
  EXPECT_TRUE(P::GetSavedStructures().empty());
  EXPECT_TRUE(P::GetSavedMountUIDs().empty());
  EXPECT_TRUE(P::GetSavedItemUIDs().empty());
  EXPECT_TRUE(P::GetSavedActiveItemUIDs().empty());
  EXPECT_TRUE(P::GetSavedMiscInteractions().empty());
  EXPECT_FALSE(P::IsSoundMuted());
  // The two switches have opposite defaults: with nothing stored, sound is on but vibration is
  // muted.
  EXPECT_TRUE(P::IsHapticMuted());
  EXPECT_EQ(P::GetWinCount(), 0);
  EXPECT_EQ(P::GetLoseCount(), 0);
  // Reading the defaults writes nothing but the launch.
  auto entries = store->Entries();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0], (PrefsEntry{"launch_count", std::int64_t{1}}));
}

// ---- launches

TEST_F(ProgressStore, EachRunCountsOneLaunch) {
  PlayerPreferences& first = P::Instance();
  EXPECT_EQ(first.launchCount(), 1);
  // Within one run, further calls return the same object and leave the count alone.
  EXPECT_EQ(&P::Instance(), &first);
  P::SaveCoins(3);
  P::GetLevel();
  EXPECT_EQ(P::Instance().launchCount(), 1);
  EXPECT_EQ(Raw("launch_count"), "<int 1>");

  P::EndRun();
  EXPECT_EQ(Raw("launch_count"), "<int 1>");  // ending a run writes nothing
  EXPECT_EQ(P::Instance().launchCount(), 2);
  P::EndRun();
  EXPECT_EQ(P::Instance().launchCount(), 3);
  EXPECT_EQ(Raw("launch_count"), "<int 3>");
}

TEST_F(ProgressStore, AnyOperationStartsTheRun) {
  store->SetInt("launch_count", 41);
  // No run is open at this point, so even a plain read opens one and moves 41 to 42. The
  // Instance() call below joins that run and does not count again.
  EXPECT_EQ(P::GetCoins(), 0);
  EXPECT_EQ(Raw("launch_count"), "<int 42>");
  EXPECT_EQ(P::Instance().launchCount(), 42);
}

TEST_F(ProgressStore, LaunchCountFromOddStoredValues) {
  struct Case {
    const char* name;
    std::function<void(PrefsStore&)> stored;
    int launch;
  };
  // The stored value is first brought into the range 0 to INT_MAX, then raised by one without
  // overflowing: -8 counts as 0 and gives 1, "12" gives 13, and 2 to the 40th is cut to INT_MAX
  // and stays there. A text that is not wholly a number counts as 0.
  const Case cases[] = {
      {"negative", [](PrefsStore& s) { s.SetInt("launch_count", -8); }, 1},
      {"text", [](PrefsStore& s) { s.SetString("launch_count", "12"); }, 13},  // the number it spells
      {"text beyond int", [](PrefsStore& s) { s.SetString("launch_count", "99999999999999999999"); }, INT_MAX},
      {"text that is no number", [](PrefsStore& s) { s.SetString("launch_count", "12 launches"); }, 1},
      {"at the int limit", [](PrefsStore& s) { s.SetInt("launch_count", INT_MAX); }, INT_MAX},
      {"beyond int", [](PrefsStore& s) { s.SetInt("launch_count", std::int64_t{1} << 40); }, INT_MAX},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    store->DeleteAll();
    c.stored(*store);
    // From the second case on, the run of the case before is still open. Without this call
    // Instance() would return its count and not look at the planted value.
    P::EndRun();
    EXPECT_EQ(P::Instance().launchCount(), c.launch);
    // The new count goes back as an integer even where a text was stored before.
    EXPECT_EQ(Raw("launch_count"), "<int " + std::to_string(c.launch) + ">");
  }
}

TEST_F(ProgressStore, ANewStoreIsANewRun) {
  P::SaveCoins(10);
  EXPECT_EQ(P::Instance().launchCount(), 1);
  auto other = PrefsStore::InMemory();
  other->SetInt("launch_count", 6);
  // There is no EndRun here: installing a different store is enough for the next operation to open
  // a run on it, so 6 becomes 7.
  SetPrefs(other.get());
  EXPECT_EQ(P::GetCoins(), 0);
  EXPECT_EQ(P::Instance().launchCount(), 7);
  P::SaveCoins(4);
  // Puts the fixture's store back before `other` is destroyed at the end of the test, so the
  // installed pointer does not dangle.
  SetPrefs(store.get());
  P::EndRun();
  // The first store kept its own progress and count.
  EXPECT_EQ(P::GetCoins(), 10);
  EXPECT_EQ(P::Instance().launchCount(), 2);
  EXPECT_EQ(other->GetInt("coin"), 4);
}

// Uses no fixture, so each block below installs its own store and takes it out again.
TEST(ProgressStoreFile, ProgressSurvivesBetweenRuns) {
  namespace fs = std::filesystem;
  // mkdtemp replaces the six X's in place, so it needs a writable buffer; the path is taken from
  // the string after the call.
  std::string tmpl = (fs::temp_directory_path() / "av_progress_XXXXXX").string();
  ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
  const fs::path dir = tmpl;
  {
    PrefsStore file(dir);
    SetPrefs(&file);
    P::EndRun();
    EXPECT_EQ(P::Instance().launchCount(), 1);
    P::SaveCoins(250);
    P::IncreaseLevel();
    P::SaveGameStatus({3, 2, 1, 4});
    P::SaveStructures(std::vector<StructureStatus>{{ST::Docks, 12, true, 40, 10}});
    P::SaveMounts(std::vector<int>{101});
    P::SaveHapticState(false);
    // The store is a local of this block, so the run is closed and the pointer cleared before the
    // closing brace destroys it.
    P::EndRun();
    SetPrefs(nullptr);
  }
  {
    // A second store on the same directory has nothing but the files to go by, so what it returns
    // must have reached the disk.
    PrefsStore file(dir);
    SetPrefs(&file);
    // The first block used one launch, and its single IncreaseLevel took the level from 1 to 2.
    EXPECT_EQ(P::Instance().launchCount(), 2);
    EXPECT_EQ(P::GetCoins(), 250);
    EXPECT_EQ(P::GetLevel(), 2);
    EXPECT_EQ(P::GetSavedGameStatus(), (SaveStatus{3, 2, 1, 4}));
    EXPECT_EQ(P::GetSavedStructures(), (std::vector<StructureStatus>{{ST::Docks, 12, true, 40, 10}}));
    EXPECT_EQ(P::GetSavedMountUIDs(), std::vector<int>{101});
    EXPECT_FALSE(P::IsHapticMuted());
    P::EndRun();
    SetPrefs(nullptr);
  }
  // With an error code, a failed clean-up does not throw and so does not fail the test.
  std::error_code ec;
  fs::remove_all(dir, ec);
}

// ---- the documented examples, stored text and read back

TEST_F(ProgressStore, ExamplesStoreTheirExactText) {
  struct Case {
    const char* name;
    std::function<void()> save;
    const char* key;
    const char* text;
  };
  // An item is written as primary-secondary-uid. None is a kind of its own in both lists, with
  // number 3 as primary and 7 as secondary, which is why a hat slot gives 0-7-1001 and an axe
  // 3-1-3001.
  const std::vector<ItemSaveStatus> worn = {
      {EP::Head, ES::None, 1001}, {EP::Back, ES::None, 0}, {EP::None, ES::PickAxe, 3101}, {EP::None, ES::Axe, 3001}};
  const Case cases[] = {
      {"upgrade levels", [] { P::SaveGameStatus({2, 1, 3, 1}); }, "game_status", "2,1,3,1"},
      {"two sites",
       [] {
         // A site is written as type-uid-completed-wood-stone, so finished docks with uid 12, 40
         // wood and 10 stone give 6-12-1-40-10.
         P::SaveStructures(
             std::vector<StructureStatus>{{ST::Docks, 12, true, 40, 10}, {ST::Farm, 13, false, 5, 0}});
       },
       "structures", "6-12-1-40-10,10-13-0-5-0"},
      {"one site", [] { P::SaveStructures(std::vector<StructureStatus>{{ST::Ship, 3, false, 0, 7}}); },
       "structures", "8-3-0-0-7"},
      {"no sites", [] { P::SaveStructures({}); }, "structures", ""},
      {"mounts", [] { P::SaveMounts(std::vector<int>{101, 104}); }, "mounts", "101,104"},
      {"mounts keep their order", [] { P::SaveMounts(std::vector<int>{7, 3}); }, "mounts", "7,3"},
      {"no mounts", [] { P::SaveMounts(std::vector<int>{}); }, "mounts", ""},
      {"worn items", [&] { P::SaveActiveItems(worn); }, "active_items", "0-7-1001,2-7-0,3-2-3101,3-1-3001"},
      {"bought items", [] { P::SaveItems({{EP::Hand, ES::Sickle, 55}, {EP::Back, ES::Cloak, 56}}); }, "items",
       "1-4-55,2-6-56"},
      {"workers", [] { P::SaveMiscInteractions({301, 9, 301}); }, "misc_completed_interactions", "301,9,301"},
      {"no workers", [] { P::SaveMiscInteractions({}); }, "misc_completed_interactions", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.save();
    // The store is not cleared between cases. An empty list must therefore overwrite the text of
    // the case before with an empty one; leaving the key untouched would fail here.
    EXPECT_EQ(Raw(c.key), c.text);
  }
}

TEST_F(ProgressStore, ExamplesReadBack) {
  // Level 0 does not exist for the reader: the two zeros come back as 1, while 5 and 2 pass
  // unchanged.
  store->SetString("game_status", "0,5,0,2");
  EXPECT_EQ(P::GetSavedGameStatus(), (SaveStatus{1, 5, 1, 2}));

  store->SetString("structures", "6-12-1-40-10,10-13-0-5-0");
  EXPECT_EQ(P::GetSavedStructures(),
            (std::vector<StructureStatus>{{ST::Docks, 12, true, 40, 10}, {ST::Farm, 13, false, 5, 0}}));

  store->SetString("mounts", "7,3");
  EXPECT_EQ(P::GetSavedMountUIDs(), (std::vector<int>{7, 3}));

  store->SetString("active_items", "0-7-1001,2-7-0,3-2-3101,3-1-3001");
  EXPECT_EQ(P::GetSavedActiveItemUIDs(),
            (std::vector<ItemSaveStatus>{{EP::Head, ES::None, 1001},
                                         {EP::Back, ES::None, 0},
                                         {EP::None, ES::PickAxe, 3101},
                                         {EP::None, ES::Axe, 3001}}));
}

// ---- what is stored as an integer and what as a text

TEST_F(ProgressStore, ScalarsAreIntegersAndListsAreTexts) {
  P::IncreaseLevel();
  P::SaveCoins(12);
  P::IncreaseWinCount();
  P::IncreaseLoseCount();
  P::SaveSoundState(true);
  P::SaveHapticState(false);
  // A default record holds level 1 four times, so it is stored as "1,1,1,1" and not as an empty
  // text.
  P::SaveGameStatus({});
  P::SaveStructures({});
  P::SaveMounts(std::vector<int>{1});
  P::SaveItems({});
  P::SaveActiveItems({});
  P::SaveMiscInteractions({2});
  // Listed in key order, because the comparison with Entries() also checks the order. The launch
  // count is there because the first call above opened the run.
  const std::vector<PrefsEntry> expected = {
      {"active_items", std::string("")},
      {"coin", std::int64_t{12}},
      {"game_status", std::string("1,1,1,1")},
      {"haptic_muted", std::int64_t{0}},
      {"items", std::string("")},
      {"launch_count", std::int64_t{1}},
      {"level", std::int64_t{2}},
      {"lose_count", std::int64_t{1}},
      {"misc_completed_interactions", std::string("2")},
      {"mounts", std::string("1")},
      {"sound_muted", std::int64_t{1}},
      {"structures", std::string("")},
      {"win_count", std::int64_t{1}},
  };
  EXPECT_EQ(store->Entries(), expected);
}

// ---- scalars

TEST_F(ProgressStore, LevelRisesByOneAndNeverReadsBelowOne) {
  // Nothing is stored yet, so the level counts as 1 and the first increase stores 2.
  P::IncreaseLevel();
  EXPECT_EQ(P::GetLevel(), 2);
  P::IncreaseLevel();
  EXPECT_EQ(P::GetLevel(), 3);
  EXPECT_EQ(Raw("level"), "<int 3>");

  struct Case {
    std::int64_t stored;
    int read, afterIncrease;
  };
  // The increase starts from the level as read, not as stored: -4 reads as 1 and becomes 2, not
  // -3. At the top it stays at INT_MAX, where adding one would overflow.
  const Case cases[] = {{0, 1, 2}, {-4, 1, 2}, {7, 7, 8}, {INT_MAX, INT_MAX, INT_MAX}, {std::int64_t{1} << 33, INT_MAX, INT_MAX}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored);
    store->SetInt("level", c.stored);
    EXPECT_EQ(P::GetLevel(), c.read);
    P::IncreaseLevel();
    EXPECT_EQ(P::GetLevel(), c.afterIncrease);
  }
  // A level kept as a text reads as its number, and the next write keeps the progress.
  store->SetString("level", "5");
  EXPECT_EQ(P::GetLevel(), 5);
  P::IncreaseLevel();
  EXPECT_EQ(Raw("level"), "<int 6>");
  // A text that is no number falls back to the starting level.
  store->SetString("level", "five");
  EXPECT_EQ(P::GetLevel(), 1);
}

TEST_F(ProgressStore, CoinsAreStoredAsGivenAndNeverNegative) {
  struct Case {
    int saved;
    const char* raw;
    int read;
  };
  // The writer turns a negative amount into 0, which the raw text shows. The direct writes further
  // down bypass it and show that the reader applies the same lower limit itself.
  const Case cases[] = {{0, "<int 0>", 0}, {1, "<int 1>", 1}, {987654, "<int 987654>", 987654},
                        {INT_MAX, "<int 2147483647>", INT_MAX}, {-5, "<int 0>", 0}, {INT_MIN, "<int 0>", 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.saved);
    P::SaveCoins(c.saved);
    EXPECT_EQ(Raw("coin"), c.raw);
    EXPECT_EQ(P::GetCoins(), c.read);
  }
  store->SetInt("coin", -30);  // written by something else
  EXPECT_EQ(P::GetCoins(), 0);
  store->SetString("coin", "40");
  EXPECT_EQ(P::GetCoins(), 40);
  store->SetString("coin", "-40");
  EXPECT_EQ(P::GetCoins(), 0);
  // The whole text has to be a number; the leading 40 is not picked out of it.
  store->SetString("coin", "40 coins");
  EXPECT_EQ(P::GetCoins(), 0);
}

TEST_F(ProgressStore, WinAndLoseCountersEachCountTheirOwnEnds) {
  P::IncreaseWinCount();
  P::IncreaseWinCount();
  P::IncreaseLoseCount();
  P::IncreaseWinCount();
  EXPECT_EQ(P::GetWinCount(), 3);
  EXPECT_EQ(P::GetLoseCount(), 1);
  EXPECT_EQ(Raw("win_count"), "<int 3>");
  EXPECT_EQ(Raw("lose_count"), "<int 1>");

  // A full counter stays at INT_MAX instead of wrapping to a negative number.
  store->SetInt("win_count", INT_MAX);
  P::IncreaseWinCount();
  EXPECT_EQ(P::GetWinCount(), INT_MAX);
  // A negative count is taken as 0 before the increase, so one loss gives 1 and not -1.
  store->SetInt("lose_count", -2);
  P::IncreaseLoseCount();
  EXPECT_EQ(P::GetLoseCount(), 1);
}

TEST_F(ProgressStore, SoundAndVibrationSwitches) {
  struct Case {
    const char* name;
    std::function<void(PrefsStore&)> stored;
    bool soundMuted, hapticMuted;
  };
  // The number 1 means muted and any other number tried here, such as 0 or 2, means on, whether
  // kept as an integer or as a text. A text that is no number counts as absent and brings back the
  // defaults: sound on, vibration muted.
  const Case cases[] = {
      {"absent", [](PrefsStore&) {}, false, true},
      {"saved muted", [](PrefsStore&) { P::SaveSoundState(true); P::SaveHapticState(true); }, true, true},
      {"saved on", [](PrefsStore&) { P::SaveSoundState(false); P::SaveHapticState(false); }, false, false},
      {"stored 2", [](PrefsStore& s) { s.SetInt("sound_muted", 2); s.SetInt("haptic_muted", 2); }, false, false},
      {"stored text 1", [](PrefsStore& s) { s.SetString("sound_muted", "1"); s.SetString("haptic_muted", "0"); },
       true, false},
      {"stored other texts", [](PrefsStore& s) { s.SetString("sound_muted", "yes"); s.SetString("haptic_muted", "no"); },
       false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Both keys go first, so that a case shows its own stored values and not those left by the one
    // before.
    store->DeleteKey("sound_muted");
    store->DeleteKey("haptic_muted");
    c.stored(*store);
    EXPECT_EQ(P::IsSoundMuted(), c.soundMuted);
    EXPECT_EQ(P::IsHapticMuted(), c.hapticMuted);
  }
  P::SaveSoundState(true);
  P::SaveHapticState(false);
  EXPECT_EQ(Raw("sound_muted"), "<int 1>");
  EXPECT_EQ(Raw("haptic_muted"), "<int 0>");
}

// ---- round trips

TEST_F(ProgressStore, GameStatusRoundTrips) {
  const SaveStatus cases[] = {{1, 1, 1, 1}, {2, 1, 3, 1}, {9, 8, 7, 6}, {10, 10, 10, 10}};
  for (const auto& s : cases) {
    P::SaveGameStatus(s);
    EXPECT_EQ(P::GetSavedGameStatus(), s);
  }
}

// The game sells levels up to SaveStatus::MAX_LEVEL; a stored level above that (a damaged or
// edited store) reads as that level, so that the limits computed from it stay in range.
TEST_F(ProgressStore, UpgradeLevelsReadAsAtMostTheHighestThePadsSell) {
  struct Case {
    SaveStatus saved, read;
  };
  // The limit applies to each of the four levels separately: in the second case the two huge
  // levels read as 10 while 2 and 3 stay as they are.
  const Case cases[] = {
      {{11, 1, 1, 1}, {10, 1, 1, 1}},
      {{536870912, 536870912, 2, 3}, {10, 10, 2, 3}},
      {{INT_MAX, 1, INT_MAX, 12}, {10, 1, 10, 10}},
  };
  for (const auto& c : cases) {
    P::SaveGameStatus(c.saved);
    EXPECT_EQ(P::GetSavedGameStatus(), c.read);
  }
  // Too many digits for an int still make a number, so the level reads as the highest and does not
  // fall back to 1.
  store->SetString("game_status", "99999999999999999999,10,1,1");
  EXPECT_EQ(P::GetSavedGameStatus(), (SaveStatus{10, 10, 1, 1}));
}

TEST_F(ProgressStore, StructuresRoundTrip) {
  std::vector<StructureStatus> every;
  // One site of each kind from 0 to 14, with values that differ between fields so that a swapped
  // pair would show: kind 6 has uid 94, is finished and holds 18 wood, stored as 6-94-1-18-0.
  for (int t = 0; t <= 14; ++t) every.emplace_back(static_cast<ST>(t), 100 - t, t % 2 == 0, t * 3, 0);
  const std::vector<std::vector<StructureStatus>> cases = {
      {},
      {{ST::WorkerHouse, 0, false, 0, 0}},
      {{ST::Smelter, INT_MAX, true, INT_MAX, INT_MAX}},
      {{ST::Farm, 5, false, 1, 2}, {ST::Farm, 5, true, 3, 4}, {ST::Bridge, 1, false, 0, 9}},  // order and repeats kept
      every,
  };
  for (const auto& list : cases) {
    SCOPED_TRACE(list.size());
    P::SaveStructures(list);
    EXPECT_EQ(P::GetSavedStructures(), list);
  }
}

TEST_F(ProgressStore, UidListsRoundTrip) {
  // Uid 0 is an ordinary value and is kept, as are repeats and the order.
  const std::vector<std::vector<int>> cases = {{}, {0}, {7, 3}, {104, 101, 104}, {INT_MAX, 0, 1}};
  for (const auto& uids : cases) {
    SCOPED_TRACE(uids.size());
    P::SaveMounts(uids);
    EXPECT_EQ(P::GetSavedMountUIDs(), uids);
    P::SaveMiscInteractions(uids);
    EXPECT_EQ(P::GetSavedMiscInteractions(), uids);
  }
}

TEST_F(ProgressStore, ItemListsRoundTrip) {
  std::vector<ItemSaveStatus> every;
  // Covers all 32 pairs of kinds, None with None included. The uid p * 10 + s is unique because s
  // stays below 10: pair 2 and 6 gives 26.
  for (int p = 0; p <= 3; ++p)
    for (int s = 0; s <= 7; ++s) every.emplace_back(static_cast<EP>(p), static_cast<ES>(s), p * 10 + s);
  const std::vector<std::vector<ItemSaveStatus>> cases = {
      {}, {{EP::Head, ES::Hat, 0}}, {{EP::None, ES::None, INT_MAX}, {EP::Hand, ES::Shovel, 4}}, every};
  for (const auto& items : cases) {
    SCOPED_TRACE(items.size());
    P::SaveItems(items);
    EXPECT_EQ(P::GetSavedItemUIDs(), items);
    P::SaveActiveItems(items);
    EXPECT_EQ(P::GetSavedActiveItemUIDs(), items);
  }
  // The two keys are separate.
  P::SaveItems({{EP::Back, ES::Cloak, 8}});
  P::SaveActiveItems({});
  EXPECT_EQ(P::GetSavedItemUIDs().size(), 1u);
  EXPECT_TRUE(P::GetSavedActiveItemUIDs().empty());
}

TEST_F(ProgressStore, ReadersGoToTheStoreEveryTime) {
  // Each value is written and read once before the store is changed directly, so a reader that
  // kept a copy would return the old value below.
  P::SaveMounts(std::vector<int>{1, 2});
  EXPECT_EQ(P::GetSavedMountUIDs(), (std::vector<int>{1, 2}));
  P::SaveGameStatus({2, 2, 2, 2});
  EXPECT_EQ(P::GetSavedGameStatus(), (SaveStatus{2, 2, 2, 2}));
  P::SaveCoins(8);
  EXPECT_EQ(P::GetCoins(), 8);
  // Changed behind its back, the store is read afresh.
  store->SetString("mounts", "5");
  store->SetString("game_status", "4,4,4,4");
  store->SetInt("coin", 60);
  EXPECT_EQ(P::GetSavedMountUIDs(), std::vector<int>{5});
  EXPECT_EQ(P::GetSavedGameStatus(), (SaveStatus{4, 4, 4, 4}));
  EXPECT_EQ(P::GetCoins(), 60);
}

// ---- writers never store a sign

TEST_F(ProgressStore, NegativeValuesAreStoredAsZero) {
  P::SaveGameStatus({-2, 3, -1, 2});
  EXPECT_EQ(Raw("game_status"), "0,3,0,2");
  EXPECT_EQ(P::GetSavedGameStatus(), (SaveStatus{1, 3, 1, 2}));

  // The minus sign is also the field separator. Written as it is, uid -12 would add an empty field
  // and make the entry unreadable; as 0 the entry keeps its five fields and both sites read back.
  P::SaveStructures(std::vector<StructureStatus>{{ST::Docks, -12, false, -3, 10}, {ST::Farm, 13, true, 5, 0}});
  EXPECT_EQ(Raw("structures"), "6-0-0-0-10,10-13-1-5-0");
  EXPECT_EQ(P::GetSavedStructures().size(), 2u);

  P::SaveMounts(std::vector<int>{-7, 3});
  EXPECT_EQ(Raw("mounts"), "0,3");
  P::SaveMiscInteractions({4, -1});
  EXPECT_EQ(Raw("misc_completed_interactions"), "4,0");

  P::SaveItems({{EP::Head, ES::Hat, -1001}});
  EXPECT_EQ(Raw("items"), "0-0-0");
  P::SaveActiveItems({{EP::Back, ES::None, -5}, {EP::None, ES::Axe, 3001}});
  EXPECT_EQ(Raw("active_items"), "2-7-0,3-1-3001");
}

// ---- the building sites and mounts themselves

struct TestSite {
  // Has no base class in common with real sites: SaveStructures works with a type that offers
  // type, uid, curWood, curStone and IsCompleted().
  ST type;
  int uid;
  int curWood, curStone, requiredWood, requiredStone;
  bool isCompleted = false;  // completion carried out; the save reads the counts instead
  // A material that is not required counts as delivered: the bridge below needs 0 wood and 6
  // stone, has exactly that, and is saved as finished although its flag is still false.
  bool IsCompleted() const { return curWood >= requiredWood && curStone >= requiredStone; }
};
struct TestMount {
  int uid;
};

TEST_F(ProgressStore, SitesAreSavedFromTheirCounts) {
  TestSite docks{ST::Docks, 12, 40, 10, 40, 10};
  TestSite farm{ST::Farm, 13, 5, 0, 8, 0};
  TestSite bridge{ST::Bridge, 2, 0, 6, 0, 6, /*isCompleted*/ false};  // delivered but not yet carried out
  // A null pointer is skipped and leaves no empty entry between the commas.
  std::vector<TestSite*> sites = {&docks, nullptr, &farm, &bridge};
  P::SaveStructures(sites);
  EXPECT_EQ(Raw("structures"), "6-12-1-40-10,10-13-0-5-0,7-2-1-0-6");

  farm.curWood = 8;
  farm.isCompleted = true;
  // The same call takes raw pointers, reference wrappers and owning pointers. The save replaces
  // the whole list, so the three sites written above are gone and the farm, now at 8 of 8 wood,
  // stands alone.
  std::vector<std::reference_wrapper<TestSite>> refs = {farm};
  P::SaveStructures(refs);
  EXPECT_EQ(Raw("structures"), "10-13-1-8-0");

  std::vector<std::unique_ptr<TestSite>> owned;
  owned.push_back(std::make_unique<TestSite>(TestSite{ST::Ship, 1, 3, 2, 9, 9}));
  owned.push_back(nullptr);
  P::SaveStructures(owned);
  EXPECT_EQ(Raw("structures"), "8-1-0-3-2");

  P::SaveStructures(std::vector<TestSite*>{});
  EXPECT_EQ(Raw("structures"), "");
}

// Sites kept as handles to scene components: a destroyed site is left out of the save.
struct SiteComponent : Component {
  ST type = ST::Misc;
  int uid = 0;
  int curWood = 0, curStone = 0;
  // Being non-const, it compiles only if SaveStructures reaches the site through a non-const
  // reference.
  bool IsCompleted() { return curWood >= 4; }  // need not be const
};

TEST_F(ProgressStore, DestroyedSitesAreLeftOut) {
  Scene scene;
  std::vector<Weak<SiteComponent>> sites;
  for (int uid : {1, 2, 3}) {
    auto& site = scene.CreateObject("Site").AddComponent<SiteComponent>();
    site.type = ST::Storage;
    site.uid = uid;
    // Gives the sites 2, 3 and 4 wood, so only uid 3 reaches the 4 needed to count as finished.
    site.curWood = uid + 1;
    sites.emplace_back(&site);
  }
  // Destroys the middle site but leaves its handle in the list. The save follows without a scene
  // step in between, so the handle has to read as empty at once.
  scene.Destroy(&sites[1]->gameObject());
  P::SaveStructures(sites);
  EXPECT_EQ(Raw("structures"), "1-1-0-2-0,1-3-1-4-0");
}

TEST_F(ProgressStore, MountsAreSavedByUid) {
  TestMount a{7}, b{3};
  P::SaveMounts(std::vector<TestMount*>{&a, nullptr, &b});
  EXPECT_EQ(Raw("mounts"), "7,3");
  EXPECT_EQ(P::GetSavedMountUIDs(), (std::vector<int>{7, 3}));
  // Mounts can also be passed by value, without pointers.
  P::SaveMounts(std::vector<TestMount>{{101}, {104}});
  EXPECT_EQ(Raw("mounts"), "101,104");
}

// ---- malformed stored texts: what is kept

TEST_F(ProgressStore, MalformedGameStatusKeepsWhatReads) {
  struct Case {
    const char* stored;
    SaveStatus read;
  };
  // Each piece between commas is judged by itself and keeps its place: in "2,x,3,1" the x reads as
  // 1 and the 3 is still the third level. A piece must consist of digits alone, so "3 ", "+5" and
  // "2.5" fall back to 1 as well.
  const Case cases[] = {
      {"garbage", {1, 1, 1, 1}},
      {"2,x,3,1", {2, 1, 3, 1}},
      {"2,3", {2, 3, 1, 1}},          // truncated
      {"2", {2, 1, 1, 1}},
      {"2,-3,4,5", {2, 1, 4, 5}},     // negative
      {"99999999999,2,2,2", {10, 2, 2, 2}},  // beyond int: the highest level
      {"2147483647,2,2,2", {10, 2, 2, 2}},
      {"2;3;4;5", {1, 1, 1, 1}},      // wrong separator
      {"2-3-4-5", {1, 1, 1, 1}},
      {",,,", {1, 1, 1, 1}},          // empty pieces
      {",5,,6", {1, 5, 1, 6}},
      {"2,3,4,5,", {2, 3, 4, 5}},
      {"2,3,4,5,6,7", {2, 3, 4, 5}},  // pieces after the fourth are ignored
      {" 2,3 ,4,+5", {1, 1, 4, 1}},
      {"2.5,3,4,5", {1, 3, 4, 5}},
      {"0,0,0,0", {1, 1, 1, 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored);
    store->SetString("game_status", c.stored);
    EXPECT_EQ(P::GetSavedGameStatus(), c.read);
  }
  // An integer under a list key is not taken as a text, so the defaults come back.
  store->SetInt("game_status", 2131);
  EXPECT_EQ(P::GetSavedGameStatus(), SaveStatus{});
}

TEST_F(ProgressStore, MalformedStructuresKeepEveryWellFormedEntry) {
  const StructureStatus docks{ST::Docks, 12, true, 40, 10};
  const StructureStatus farm{ST::Farm, 13, false, 5, 0};
  struct Case {
    const char* stored;
    std::vector<StructureStatus> read;
  };
  // An entry needs five leading fields made of digits and a known kind, otherwise it is dropped
  // and its neighbours stay. In "6-12-1--40-10" the double sign makes the fourth field empty, so
  // the entry goes. Numbers are capped before the kind is checked: 99999999999 becomes INT_MAX,
  // which is no kind.
  const Case cases[] = {
      {"garbage", {}},
      {"6-12-1-40-10,garbage,10-13-0-5-0", {docks, farm}},
      {"6-12-1-40", {}},                                    // truncated entry
      {"6-12-1-40-10,10-13-0-5", {docks}},
      {"6-12-1-40-10-7,10-13-0-5-0", {docks, farm}},         // a field too many: the first five
      {"6-12-1-40-10-x-,10-13-0-5-0-0-0", {docks, farm}},
      {"6-12-1--40-10,10-13-0-5-0", {farm}},                 // negative
      {"-6-12-1-40-10", {}},
      {"6-12-1-4000000000-10,10-13-0-5-0", {{ST::Docks, 12, true, INT_MAX, 10}, farm}},  // beyond int: capped
      {"6-99999999999999999999-1-40-10", {{ST::Docks, INT_MAX, true, 40, 10}}},
      {"99999999999-12-1-40-10,10-13-0-5-0", {farm}},        // capped, then not a building kind
      {"6-12-1-40-10;10-13-0-5-0", {}},                      // wrong entry separator
      {"6_12_1_40_10,10-13-0-5-0", {farm}},                  // wrong field separator
      {"6-12-1-40-10,", {docks}},                            // empty entries
      {",6-12-1-40-10,,10-13-0-5-0,", {docks, farm}},
      {"6-12-1-40-10,-----,10-13-0-5-0", {docks, farm}},
      {"15-1-1-1-1,99-2-0-0-0,6-12-1-40-10", {docks}},       // not a building kind
      {"6-12-2-40-10", {{ST::Docks, 12, false, 40, 10}}},    // only 1 marks a finished site
      {"6-12-1-40-x10,10-13-0-5-0", {farm}},
      {"6 -12-1-40-10,10-13-0-5-0", {farm}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored);
    store->SetString("structures", c.stored);
    EXPECT_EQ(P::GetSavedStructures(), c.read);
  }
  store->SetInt("structures", 61214010);
  EXPECT_TRUE(P::GetSavedStructures().empty());
}

TEST_F(ProgressStore, MalformedUidListsKeepEveryNumber) {
  struct Case {
    const char* stored;
    std::vector<int> read;
  };
  // Entries are split at commas alone, so "101-104" is one unreadable entry and not two uids.
  // Leading zeros are accepted, "007" giving 7, but exponents and hexadecimal are not.
  const Case cases[] = {
      {"garbage", {}},
      {"101,x,104", {101, 104}},
      {"101,-5,104", {101, 104}},     // negative
      {"101,,104,", {101, 104}},      // empty entries
      {",", {}},
      {"101;104", {}},                // wrong separator
      {"101-104,7", {7}},
      {"4294967296,7", {INT_MAX, 7}},  // beyond int: capped
      {"2147483647,2147483648", {INT_MAX, INT_MAX}},
      {"99999999999999999999999", {INT_MAX}},
      {"+5,6, 7,8 ", {6}},
      {"007,1e3,0x10", {7}},
  };
  // Both keys hold plain uid lists and must follow the same rules, so the same cases run on each.
  for (const char* key : {"mounts", "misc_completed_interactions"}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(key) + " = " + c.stored);
      store->SetString(key, c.stored);
      const auto read = std::string(key) == "mounts" ? P::GetSavedMountUIDs() : P::GetSavedMiscInteractions();
      EXPECT_EQ(read, c.read);
    }
  }
}

TEST_F(ProgressStore, MalformedItemListsKeepEveryWellFormedEntry) {
  const ItemSaveStatus hat{EP::Head, ES::None, 1001};
  const ItemSaveStatus axe{EP::None, ES::Axe, 3001};
  struct Case {
    const char* stored;
    std::vector<ItemSaveStatus> read;
  };
  // The rules are those of the sites with three fields instead of five. Primary kinds end at 3 and
  // secondary kinds at 7, so "4-7-1" and "0-8-2" are dropped. What follows the third field is not
  // looked at, even when it is empty or no number.
  const Case cases[] = {
      {"garbage", {}},
      {"0-7-1001,junk,3-1-3001", {hat, axe}},
      {"0-7", {}},                                 // truncated
      {"0-7-1001,3-1", {hat}},
      {"0-7-1001-5,3-1-3001", {hat, axe}},         // a field too many: the first three
      {"0-7-1001-5-6-,3-1-3001-x", {hat, axe}},
      {"0-7--1001,3-1-3001", {axe}},               // negative
      {"0-7-99999999999,3-1-3001", {{EP::Head, ES::None, INT_MAX}, axe}},  // beyond int: capped
      {"0-7-1001;3-1-3001", {}},                   // wrong entry separator
      {"0.7.1001,3-1-3001", {axe}},                // wrong field separator
      {"0-7-1001,,3-1-3001,", {hat, axe}},         // empty entries
      {"4-7-1,0-8-2,0-7-1001", {hat}},             // kinds outside the lists
      {"--,0-7-1001", {hat}},
  };
  // Worn and bought items share one format, so both readers get the same texts.
  for (const char* key : {"items", "active_items"}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(key) + " = " + c.stored);
      store->SetString(key, c.stored);
      const auto read = std::string(key) == "items" ? P::GetSavedItemUIDs() : P::GetSavedActiveItemUIDs();
      EXPECT_EQ(read, c.read);
    }
  }
}

// ---- state dump

TEST_F(ProgressStore, DescribeShowsTheProgressAsRead) {
  // Called with no run open: the launch count is null, while the other values are the usual
  // defaults.
  const nlohmann::json before = P::Describe();
  EXPECT_TRUE(before.at("launchCount").is_null());
  EXPECT_EQ(before.at("level"), 1);
  EXPECT_TRUE(before.at("hapticMuted").get<bool>());
  EXPECT_TRUE(store->Entries().empty());  // describing counts no launch

  P::SaveCoins(30);
  P::SaveGameStatus({2, 1, 3, 1});
  // The broken entry is missing from the dump below, which shows the list as the reader returns it
  // and not the stored text.
  store->SetString("structures", "6-12-1-40-10,bad");
  P::SaveActiveItems({{EP::Head, ES::None, 1001}});
  P::SaveMiscInteractions({4});
  const nlohmann::json doc = P::Describe();
  // SaveCoins above opened the run, so the count is now a number.
  EXPECT_EQ(doc.at("launchCount"), 1);
  EXPECT_EQ(doc.at("coins"), 30);
  EXPECT_EQ(doc.at("gameStatus"),
            nlohmann::json({{"carryLevel", 2}, {"storageLevel", 1}, {"pickaxeLevel", 3}, {"axeLevel", 1}}));
  // Kinds appear by name in the dump, not by their stored number: 6 is shown as "Docks".
  EXPECT_EQ(doc.at("structures"),
            nlohmann::json::parse(
                R"([{"type":"Docks","uid":12,"isCompleted":true,"curWood":40,"curStone":10}])"));
  EXPECT_EQ(doc.at("activeItems"),
            nlohmann::json::parse(R"([{"primaryType":"Head","secondaryType":"None","uid":1001}])"));
  EXPECT_EQ(doc.at("miscInteractions"), nlohmann::json::array({4}));
  // Mounts were not saved in this test; a missing list shows as an empty array and not as null.
  EXPECT_EQ(doc.at("mounts"), nlohmann::json::array());
  EXPECT_EQ(doc.at("winCount"), 0);
}

}  // namespace
}  // namespace av
