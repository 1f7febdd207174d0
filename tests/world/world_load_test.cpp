// Restoring an island's sites and pads from the store, and saving them: requirements from the
// blocks, saved entries by type and uid, older islands standing finished, what unfinished sites
// hide, purchases and upgrade levels on the pads, drop zones, and the stored texts.
#include <ostream>
#include <string>
#include <vector>

#include "world_fixture.h"

namespace av::testing {
namespace {

// Three spots in a row, 6 units apart along x, so sites sharing an island do not stand on top of
// each other.
const Vec3 kA{30, 0, 30}, kB{36, 0, 30}, kC{42, 0, 30};

// The second site needs no stone, so a zero requirement is covered as well: its stone text must
// read "0/0 Stone" and not be left out.
TEST_F(WorldTest, FreshStoreHidesEverySiteAndWhatItUnlocks) {
  AddToIsland(1, Site(5, StructureType::Docks, 10, 4, kA, {Pad(50, InteractionType::Purchase_Mount)}));
  AddToIsland(1, Site(6, StructureType::Farm, 2, 0, kB));
  LoadMain();
  ASSERT_EQ(MySites().size(), 2u);
  for (StructureController* s : MySites()) EXPECT_FALSE(s->isCompleted);
  struct Case {
    int uid, wood, stone;
  };
  for (const Case& c : std::vector<Case>{{5, 10, 4}, {6, 2, 0}}) {
    StructureController& s = SiteOf(c.uid);
    EXPECT_FALSE(s.isCompleted) << c.uid;
    EXPECT_EQ(s.requiredWood, c.wood) << c.uid;
    EXPECT_EQ(s.requiredStone, c.stone) << c.uid;
    EXPECT_TRUE(Shown(s).empty()) << c.uid << ": every child of the holder hidden, the odd one too";
    // With nothing paid, each block still waits, plus the odd child that is no block: 10 + 4 + 1 =
    // 15 for uid 5 and 2 + 0 + 1 = 3 for uid 6.
    EXPECT_EQ(s.constructionObjects.size(), static_cast<std::size_t>(c.wood + c.stone + 1)) << c.uid;
    EXPECT_EQ(Text(s, "TextWood"), "0/" + std::to_string(c.wood) + " Wood");
    EXPECT_EQ(Text(s, "TextStone"), "0/" + std::to_string(c.stone) + " Stone");
    EXPECT_FALSE(Named(s, "Collision").activeSelf()) << c.uid;
    EXPECT_FALSE(Named(s, "EnableThese").activeSelf()) << c.uid;
  }
  // The pad found in the search is listed but sits inside the hidden "EnableThese".
  ASSERT_EQ(TestPadsListed(), 1u);
  // activeInHierarchy also takes the parents into account. The pad's own flag can be on while the
  // hidden parent keeps it from showing.
  EXPECT_FALSE(PadOf(50).gameObject().activeInHierarchy());
}

// Numbers written on the site itself come on top of the counted blocks: 3 logs + 4 give 7 wood, 2
// stones + 1 give 3 stone.
TEST_F(WorldTest, AuthoredRequirementsAddToTheBlocks) {
  nlohmann::json site = Site(5, StructureType::Misc, 3, 2, kA);
  // The path depends on the fixture placing the component that holds the requirements first on the
  // site's first child. A non-const operator[] creates a missing key instead of failing, so a
  // changed layout would show up only in the sums below.
  site["children"][0]["components"][0]["requiredWood"] = 4;
  site["children"][0]["components"][0]["requiredStone"] = 1;
  AddToIsland(1, site);
  LoadMain();
  EXPECT_EQ(SiteOf(5).requiredWood, 7);
  EXPECT_EQ(SiteOf(5).requiredStone, 3);
  EXPECT_EQ(Text(SiteOf(5), "TextWood"), "0/7 Wood");
}

// Six logs of ten are paid and no stone, so wood and stone are tested for being revealed
// independently of each other.
TEST_F(WorldTest, HalfBuiltSiteShowsExactlyItsPaidBlocks) {
  AddToIsland(1, Site(5, StructureType::Docks, 10, 4, kA));
  // Read as type 6 (Docks), uid 5, not completed, 6 wood, 0 stone.
  StoreText("structures", "6-5-0-6-0");
  LoadMain();
  StructureController& s = SiteOf(5);
  EXPECT_FALSE(s.isCompleted);
  EXPECT_EQ(s.curWood, 6);
  EXPECT_EQ(s.curStone, 0);
  EXPECT_EQ(Shown(s), (std::vector<std::string>{"Log0", "Log1", "Log2", "Log3", "Log4", "Log5"}));
  EXPECT_EQ(Text(s, "TextWood"), "6/10 Wood");
  EXPECT_EQ(Text(s, "TextStone"), "0/4 Stone");
  // The blocks still waiting are the rest, in child order.
  ASSERT_EQ(s.constructionObjects.size(), 9u);
  // The site starts with 10 + 4 blocks and the odd child, 15 in all. Six logs are shown, which
  // leaves nine, starting at the first unpaid log.
  EXPECT_EQ(s.constructionObjects.front()->name(), "Log6");
  EXPECT_FALSE(Named(s, "EnableThese").activeSelf());
}

// One stored text and the state in which a 10 wood, 4 stone Docks site with uid 5 must come back.
// The numbers are the expected result, not a copy of the entry: an entry of 3-2 marked completed
// expects 10 and 4.
struct EntryCase {
  const char* label;
  const char* stored;
  bool completed;
  int wood, stone;
};
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// EntryCase. Without it a failing row would be printed as raw bytes instead of its label.
void PrintTo(const EntryCase& c, std::ostream* os) { *os << c.label; }

// WithParamInterface is not itself a test class, which is what allows adding parameters to the
// existing fixture.
class SavedEntryTest : public WorldTest, public ::testing::WithParamInterface<EntryCase> {};

TEST_P(SavedEntryTest, MatchesByTypeAndUid) {
  const EntryCase& c = GetParam();
  AddToIsland(1, Site(5, StructureType::Docks, 10, 4, kA));
  StoreText("structures", c.stored);
  LoadMain();
  StructureController& s = SiteOf(5);
  EXPECT_EQ(s.isCompleted, c.completed);
  EXPECT_EQ(s.curWood, c.wood);
  EXPECT_EQ(s.curStone, c.stone);
  // A site restored as completed must enter the total too, although nobody built it in this
  // session.
  EXPECT_EQ(gameplay->totalStructureBuilt, c.completed ? 1 : 0);
  // A completed site shows everything it has and unlocks; an unfinished one only what is paid.
  EXPECT_EQ(Shown(s).size(), c.completed ? 15u : static_cast<std::size_t>(c.wood + c.stone));
  EXPECT_EQ(Named(s, "EnableThese").activeSelf(), c.completed);
  EXPECT_EQ(Named(s, "Collision").activeSelf(), c.completed);
  // The cost text runs opposite to the unlocked objects: it is visible just as long as something
  // is still to be paid.
  EXPECT_EQ(Named(s, "TextWood").activeSelf(), !c.completed);
}

// A completed entry wins on either side of a half one, while between two half entries the last one
// counts. An unfinished entry of 12-4 covers the 10-4 the site needs, so the site comes back
// completed, with its counts at 10 and 4 and not at 12. Broken pieces such as "x" or "6-5" are
// skipped without spoiling the valid entry between them.
INSTANTIATE_TEST_SUITE_P(
    World, SavedEntryTest,
    ::testing::Values(EntryCase{"no entry", "", false, 0, 0},
                      EntryCase{"its entry", "6-5-0-3-2", false, 3, 2},
                      EntryCase{"its entry, completed", "6-5-1-3-2", true, 10, 4},
                      EntryCase{"another type with its uid", "10-5-1-3-2", false, 0, 0},
                      EntryCase{"its type with another uid", "6-4-1-3-2", false, 0, 0},
                      EntryCase{"a completed entry, then a half one", "6-5-1-0-0,6-5-0-3-0", true, 10, 4},
                      EntryCase{"a half entry, then a completed one", "6-5-0-3-0,6-5-1-0-0", true, 10, 4},
                      EntryCase{"two half entries: the later one stands", "6-5-0-3-0,6-5-0-5-1", false, 5, 1},
                      EntryCase{"unsorted uids", "6-9-0-1-1,6-5-0-2-0,6-1-0-4-4", false, 2, 0},
                      EntryCase{"more than the site needs now", "6-5-0-12-4", true, 10, 4},
                      EntryCase{"malformed entries around its own", "x,6-5-0-7-1,6-5", false, 7, 1}));

// The entry is not used up by its first match: both Docks with uid 5 get 2 wood. The Farm shares
// the uid but not the type and stays at 0, and the entry for uid 77 has no site and changes
// nothing.
TEST_F(WorldTest, EveryMatchingSiteGetsTheEntry) {
  AddToIsland(1, Site(5, StructureType::Docks, 4, 0, kA));
  AddToIsland(1, Site(5, StructureType::Docks, 4, 0, kB));
  AddToIsland(1, Site(5, StructureType::Farm, 4, 0, kC));
  StoreText("structures", "6-5-0-2-0,6-77-1-0-0");
  LoadMain();
  std::vector<int> wood;
  for (StructureController* s : MySites()) wood.push_back(s->curWood);
  EXPECT_EQ(wood, (std::vector<int>{2, 2, 0}));
}

// Both sites have a completed entry, so the only difference between them is the active flag.
TEST_F(WorldTest, InactiveSitesAreNeitherListedNorRestored) {
  nlohmann::json hidden = Site(5, StructureType::Docks, 4, 0, kA);
  hidden["active"] = false;
  AddToIsland(1, hidden);
  AddToIsland(1, Site(6, StructureType::Docks, 4, 0, kB));
  StoreText("structures", "6-5-1-4-0,6-6-1-4-0");
  LoadMain();
  ASSERT_EQ(MySites().size(), 1u);
  EXPECT_EQ(MySites()[0]->uid, 6);
  // A save writes only the listed sites.
  World().SaveStructures();
  // Both uids are asked for, so an entry written for the hidden site would appear here and fail
  // the comparison.
  EXPECT_EQ(EntriesOf(Stored("structures"), {5, 6}), "6-6-1-4-0");
}

// The pad sits inside the stable, so its mount can come back only if the stable has been completed
// first.
TEST_F(WorldTest, RestoredCompletedSiteCountsAndUnlocksItsPads) {
  AddToIsland(1, Site(5, StructureType::Stable, 3, 0, kA, {Pad(50, InteractionType::Purchase_Mount)}));
  StoreText("structures", "2-5-1-3-0");
  StoreText("mounts", "50");
  LoadMain();
  EXPECT_TRUE(SiteOf(5).isCompleted);
  EXPECT_EQ(gameplay->numStructures[StructureType::Stable], 1);
  // Sites are restored before pads: the pad the stable shows is active and gets its mount back.
  ASSERT_EQ(CallsOf("purchase").size(), 1u);
  EXPECT_EQ(CallsOf("purchase")[0].uid, 50);
  // bySave tells a purchase replayed from the store from one made in play, which the tests below
  // trigger with CompletePurchase(false).
  EXPECT_TRUE(CallsOf("purchase")[0].bySave);
  ASSERT_EQ(World().mounts.size(), 1u);
  EXPECT_EQ(World().mounts[0].uid, 50);
}

// The mount is stored but its pad is hidden. The purchase must be neither lost nor applied early:
// it waits until the stable opens.
TEST_F(WorldTest, MountUnderAnUnfinishedStableWaitsForTheStable) {
  AddToIsland(1, Site(5, StructureType::Stable, 1, 0, kA, {Pad(50, InteractionType::Purchase_Mount)}));
  StoreText("mounts", "50");
  LoadMain();
  EXPECT_TRUE(CallsOf("purchase").empty());
  EXPECT_TRUE(World().mounts.empty());
  // The stable finished live restores it.
  StructureController& s = SiteOf(5);
  // The site needs 1 wood and no stone, so this single piece pays for it in full.
  s.IncreaseWood();
  s.UpdateCraftingStatus();
  // The store already marks the stable as completed here, before any time has run. The state of
  // the site itself is checked after the 0.6 below.
  EXPECT_EQ(EntriesOf(Stored("structures"), {5}), "2-5-1-1-0");
  Run(0.6);
  EXPECT_TRUE(s.isCompleted);
  ASSERT_EQ(CallsOf("purchase").size(), 1u);
  EXPECT_TRUE(CallsOf("purchase")[0].bySave);
  ASSERT_EQ(World().mounts.size(), 1u);
  // activeSelf is the pad's own flag, so it is the restored purchase that has put the pad away and
  // not a hidden parent.
  EXPECT_FALSE(PadOf(50).gameObject().activeSelf());
}

// The pads are added in an order that is not sorted by uid, and the stored lists are unsorted too,
// so the expected order can come from neither by accident.
TEST_F(WorldTest, SavedPurchasesGoToActivePadsOfTheirUid) {
  AddToIsland(1, Pad(30, InteractionType::Purchase_Item));
  AddToIsland(1, Pad(10, InteractionType::Purchase_Mount));
  AddToIsland(1, Pad(20, InteractionType::Purchase_Worker));
  AddToIsland(1, Pad(40, InteractionType::Purchase_Mount, false));  // inactive: not even listed
  AddToIsland(1, Pad(60, InteractionType::Purchase_Item));          // nothing saved for it
  StoreText("mounts", "40,10");
  StoreText("items", "0-0-60,0-0-30");  // matched by uid alone: types differ from the pad's
  StoreText("misc_completed_interactions", "20,30");
  LoadMain();
  // Four of the five pads: the inactive pad 40 is missing.
  ASSERT_EQ(TestPadsListed(), 4u);
  // Mounts, then items, then workers; pads in search order, uids ascending. The kind is the pad's
  // matter: the worker uid 30 reaches the item pad 30, which has been bought already.
  std::vector<int> order;
  for (const PadCall& c : CallsOf("purchase")) order.push_back(c.uid);
  // Of mounts 10 and 40 only 10 has a listed pad. Items 30 and 60 reach their pads in that order
  // though stored the other way round. Workers 20 and 30 follow the pads, and pad 30 was added
  // before pad 20.
  EXPECT_EQ(order, (std::vector<int>{10, 30, 60, 30, 20}));
  for (const PadCall& c : CallsOf("purchase")) EXPECT_TRUE(c.bySave);
  EXPECT_EQ(World().mounts.size(), 1u);
  // Pad 30 is called twice but stands in the list once, next to 60.
  EXPECT_EQ(World().items.size(), 2u);
  // The second call on pad 30 leaves no trace among the workers, so only 20 is listed.
  EXPECT_EQ(World().miscInteractions, std::vector<int>{20});
}

TEST_F(WorldTest, UpgradePadsShowThePlayersLevels) {
  AddToIsland(1, Pad(1, InteractionType::Upgrade_Axe));
  AddToIsland(1, Pad(2, InteractionType::Upgrade_Carry));
  AddToIsland(1, Pad(3, InteractionType::Purchase_Mount));
  AddToIsland(1, Pad(4, InteractionType::Upgrade_Pickaxe));
  AddToIsland(1, Pad(5, InteractionType::Upgrade_Storage));
  AddToIsland(1, Site(9, StructureType::Workshop, 1, 0, kA, {Pad(6, InteractionType::Upgrade_Carry)}));
  // The four levels all differ, so a mix-up would show. The expectations pair them as carry 2,
  // storage 3, pickaxe 4 and axe 5.
  StoreText("game_status", "2,3,4,5");
  LoadMain();
  std::vector<std::pair<int, int>> got;
  for (const PadCall& c : CallsOf("upgrade")) {
    got.emplace_back(c.uid, c.level);
    EXPECT_TRUE(c.bySave);
  }
  // Pad 3 sells a mount and gets no level, and pad 6 is missing because its workshop is still
  // unfinished.
  EXPECT_EQ(got, (std::vector<std::pair<int, int>>{{1, 5}, {2, 2}, {4, 4}, {5, 3}}));
  // The workshop finished live sets its own pad.
  PadCalls().clear();
  SiteOf(9).IncreaseWood();
  SiteOf(9).UpdateCraftingStatus();
  Run(0.6);
  // Finishing the workshop sets the four open pads again as well as its own, which comes last, at
  // index 4.
  ASSERT_EQ(CallsOf("upgrade").size(), 5u);
  EXPECT_EQ(CallsOf("upgrade")[4].uid, 6);
  EXPECT_EQ(CallsOf("upgrade")[4].level, 2);
}

// Only zones that are open at island setup count: 4 + 0 + 7 = 11. The 5 pieces in "Locked" stay
// out while its site is unfinished.
TEST_F(WorldTest, ActiveStorageCountsThePiecesInTheDropZones) {
  AddToIsland(1, DropZone("ZoneA", 4));
  AddToIsland(1, DropZone("ZoneB", 0));
  AddToIsland(1, DropZone("ZoneC", 7));
  AddToIsland(1, Site(9, StructureType::Storage, 1, 0, kA, {DropZone("Locked", 5)}));
  LoadMain();
  // The empty zone is listed too, although it adds nothing to the sum.
  EXPECT_EQ(World().dropZones.size(), 3u);
  EXPECT_EQ(World().GetActiveStorage(), 11);
  // A zone that opens later is counted from the next island setup on.
  SiteOf(9).IncreaseWood();
  SiteOf(9).UpdateCraftingStatus();
  Run(0.6);
  EXPECT_EQ(World().GetActiveStorage(), 11);
  Rebuild();
  // The store kept the finished site, so "Locked" is open during this setup and the sum becomes 11
  // + 5 = 16.
  EXPECT_EQ(World().dropZones.size(), 4u);
  EXPECT_EQ(World().GetActiveStorage(), 16);
  // No zones at all, and zones gone with the island.
  gameplay->EndSession();
  EXPECT_EQ(World().GetActiveStorage(), 0);
}

TEST_F(WorldTest, HalfBuiltSiteComesBackAfterARestart) {
  AddToIsland(1, Site(5, StructureType::Docks, 10, 4, kA));
  AddToIsland(1, Site(13, StructureType::Farm, 5, 1, kB));
  LoadMain();
  // Pieces taken for the sites are stored at once: type-uid-completed-wood-stone.
  StructureController& docks = SiteOf(5);
  for (int i = 0; i < 6; ++i) docks.IncreaseWood();
  docks.IncreaseStone();
  World().SaveStructures();
  // Every listed site, in list order (the island's own sites come first).
  EXPECT_EQ(EntryCount(Stored("structures")), World().structures.size());
  EXPECT_EQ(EntriesOf(Stored("structures"), {5, 13}), "6-5-0-6-1,10-13-0-0-0");
  const std::string suffix = ",6-5-0-6-1,10-13-0-0-0";
  const std::string all = Stored("structures");
  // The text must be exactly the two entries or end with them. The leading comma in the suffix
  // makes the match start at an entry's boundary, so a longer type number ending in 6 cannot pass
  // for type 6.
  EXPECT_TRUE(all == suffix.substr(1) || (all.size() > suffix.size() && all.ends_with(suffix))) << all;
  StructureController& farm = SiteOf(13);
  for (int i = 0; i < 5; ++i) farm.IncreaseWood();
  farm.IncreaseStone();
  World().SaveStructures();
  // All 5 wood and 1 stone are in, and the entry is written as completed straight from those
  // counts, without UpdateCraftingStatus or any time passing in between.
  EXPECT_EQ(EntriesOf(Stored("structures"), {5, 13}), "6-5-0-6-1,10-13-1-5-1");
  const std::string saved = Stored("structures");

  Rebuild();
  StructureController& again = SiteOf(5);
  // Only the addresses are compared: another object means that the island was built anew and the
  // checks below do not read the old site.
  EXPECT_NE(&again, &docks);
  EXPECT_EQ(Shown(again), (std::vector<std::string>{"Log0", "Log1", "Log2", "Log3", "Log4", "Log5", "Stone0"}));
  EXPECT_EQ(Text(again, "TextWood"), "6/10 Wood");
  EXPECT_EQ(Text(again, "TextStone"), "1/4 Stone");
  EXPECT_TRUE(SiteOf(13).isCompleted);
  // One and not two: the farm finished before the rebuild is not counted on top of the restored
  // one.
  EXPECT_EQ(gameplay->numStructures[StructureType::Farm], 1);
  // The restore itself writes nothing.
  EXPECT_EQ(Stored("structures"), saved);
}

TEST_F(WorldTest, SavingAfterTheIslandIsGoneKeepsTheSavedState) {
  AddToIsland(1, Site(5, StructureType::Docks, 10, 4, kA));
  StoreText("structures", "6-5-0-3-0");
  LoadMain();
  gameplay->EndSession();
  // The freed sites leave null entries in the list, which the loop below confirms before saving.
  Step();  // the island's objects are freed
  for (StructureController* s : World().structures) EXPECT_EQ(s, nullptr);
  // With only null entries to write, a plain save would replace the stored text with an empty one.
  // It has to leave the store alone.
  World().SaveStructures();
  EXPECT_EQ(Stored("structures"), "6-5-0-3-0");
}

TEST_F(WorldTest, LoadingTheSameIslandTwiceCountsItsSitesOnce) {
  AddToIsland(1, Site(5, StructureType::Docks, 10, 4, kA));
  StoreText("structures", "6-5-0-3-0");
  LoadMain();
  // A second load over the same objects must not add the blocks to the requirements again: 10
  // stays 10 and does not become 20. Of the 15 children 3 are shown and 12 wait.
  World().LoadWorld();
  StructureController& s = SiteOf(5);
  EXPECT_EQ(s.requiredWood, 10);
  EXPECT_EQ(s.requiredStone, 4);
  EXPECT_EQ(s.constructionObjects.size(), 12u);
  EXPECT_EQ(Shown(s).size(), 3u);
}

TEST_F(WorldTest, PurchaseSavesKeepWhatTheStoreHolds) {
  // Bought in an earlier run on islands not loaded now.
  StoreText("mounts", "101,104");
  StoreText("items", "0-0-7");
  StoreText("misc_completed_interactions", "8");
  AddToIsland(1, Pad(104, InteractionType::Purchase_Mount));
  AddToIsland(1, Pad(105, InteractionType::Purchase_Mount));
  AddToIsland(1, Pad(9, InteractionType::Purchase_Item));
  AddToIsland(1, Pad(11, InteractionType::Purchase_Worker));
  LoadMain();
  ASSERT_EQ(World().mounts.size(), 1u);  // only 104 was restored
  PadOf(105).CompletePurchase(false);
  World().SaveMounts();
  // 101 has no pad on this island and is in no list in memory, so it can only come from the store.
  // The new uid joins it instead of replacing it.
  EXPECT_EQ(Stored("mounts"), "101,104,105");
  PadOf(9).CompletePurchase(false);
  World().SaveItems();
  EXPECT_EQ(Stored("items"), "0-0-7,0-0-9");
  PadOf(11).CompletePurchase(false);
  World().SaveMiscInteractions();
  EXPECT_EQ(Stored("misc_completed_interactions"), "8,11");
  // A mount whose island is gone is still saved; each uid once.
  gameplay->EndSession();
  Step();
  // This puts mount 105 into the list a second time, and the saved text must still name it once.
  World().mounts.push_back(World().mounts[1]);
  World().SaveMounts();
  EXPECT_EQ(Stored("mounts"), "101,104,105");
}

// Counterpart to the test above: with nothing stored before, a single purchase gives "5" without a
// stray comma, and the untouched lists read back as empty texts.
TEST_F(WorldTest, PurchaseListsStartEmptyOnAFreshStore) {
  AddToIsland(1, Pad(5, InteractionType::Purchase_Mount));
  LoadMain();
  PadOf(5).CompletePurchase(false);
  World().SaveMounts();
  World().SaveItems();
  World().SaveMiscInteractions();
  EXPECT_EQ(Stored("mounts"), "5");
  EXPECT_EQ(Stored("items"), "");
  EXPECT_EQ(Stored("misc_completed_interactions"), "");
}

}  // namespace
}  // namespace av::testing
