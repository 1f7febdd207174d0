// Purchase pads in the real game: prices, the coin and advert pattern, labels, refusals, buying with
// coins or an advert, the popup that stays for the next level, item, mount and worker pads, and the
// restore from the saved state.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "character/mount.h"
#include "core/player_preferences.h"
#include "platform/nav/nav.h"
#include "platform/physics/physics.h"
#include "platform/render/components.h"
#include "purchases_fixture.h"

namespace av::testing {
namespace {

// The price at level n is base + (n - 1) * extra, so the defaults give 50, 75, 100 and so on.
// `maxUpgrade` is the last level the pad sells; `perIsland` times the island number is the level
// at which the player has to move on. AddPad puts in the component's "type" itself, so it is not
// set here.
nlohmann::json Upgrade(const char* type, int base = 50, int extra = 25, int maxUpgrade = 10, int perIsland = 3) {
  return {{"interactionType", type}, {"reqBaseGold", base}, {"reqExtraGoldPerLevel", extra},
          {"maxUpgrade", maxUpgrade}, {"upgradePerLevel", perIsland}};
}

TEST_F(PurchasesTest, ThePriceRisesByItsExtraPerLevel) {
  AddPad("Prefabs/Pads/AxePad", "Axe", 0, Upgrade("Upgrade_Axe"));
  Load();
  InteractionZone& z = Zone("Axe");
  const int expected[] = {50, 75, 100, 125};
  for (int level = 1; level <= 4; ++level) {
    // The level is set directly, without UpdateUpgradeLevel, so just the price formula is under
    // test and no player level or save is touched.
    z.level = level;
    EXPECT_EQ(z.price(), expected[level - 1]) << "level " << level;
  }
}

struct PatternCase {
  // This becomes part of the gtest test name, so it has to be unique in the list and made of
  // letters, digits and underscores.
  const char* name;
  const char* tmpl;
  nlohmann::json fields;
  // Applied to upgrade pads alone; for the item pads the value is a filler that the test body
  // skips.
  int level;
  bool rewarded;
};

class PadPattern : public PurchasesTest, public ::testing::WithParamInterface<PatternCase> {};

// Axe and backpack pads ask for an advert at odd levels, storage and pickaxe pads at even ones,
// purchase pads for coins, and a pad set up for adverts always; the label says which.
TEST_P(PadPattern, CoinOrAdvertByTypeAndLevel) {
  const PatternCase& c = GetParam();
  AddPad(c.tmpl, "Pad", 0, c.fields);
  Load();
  InteractionZone& z = Zone("Pad");
  if (z.IsUpgradeType()) {
    // Load has already restored the pad once, and a restored pad ignores a second restore. Without
    // clearing this flag the next call would change nothing and each case would run at the level
    // from the save.
    z.isLoadedBySave = false;
    z.UpdateUpgradeLevel(c.level, true);
  }
  Step();
  // An advert can be asked for through either flag, one or both, so the case states just the
  // outcome and not which flag brings it about.
  EXPECT_EQ(z.isRewardedActive || z.isRewardedZone, c.rewarded);
  EXPECT_EQ(z.reqGoldText->text, c.rewarded ? std::string("Watch") : std::to_string(z.price()));
  // The icon shown is the video icon exactly when the pad asks for an advert.
  ASSERT_NE(z.coinIcon.get(), nullptr);
  EXPECT_EQ(z.coinIcon.get() == z.cachedVideoIcon.get(), c.rewarded);
  bool coinDrawn = false;
  // One enabled mesh anywhere under the coin icon counts as drawn. This catches a pad that points
  // `coinIcon` at the video icon but leaves part of the coin visible beneath it.
  for (MeshRenderer* r : z.cachedCoinIcon->gameObject().GetComponentsInChildren<MeshRenderer>()) coinDrawn |= r->enabled();
  EXPECT_EQ(coinDrawn, !c.rewarded);
}

INSTANTIATE_TEST_SUITE_P(
    Pads, PadPattern,
    ::testing::Values(PatternCase{"axe_level_1", "Prefabs/Pads/AxePad", Upgrade("Upgrade_Axe"), 1, true},
                      PatternCase{"axe_level_2", "Prefabs/Pads/AxePad", Upgrade("Upgrade_Axe"), 2, false},
                      PatternCase{"backpack_level_3", "Prefabs/Pads/CarryPad", Upgrade("Upgrade_Carry"), 3, true},
                      PatternCase{"storage_level_1", "Prefabs/Pads/StoragePad", Upgrade("Upgrade_Storage"), 1, false},
                      PatternCase{"storage_level_2", "Prefabs/Pads/StoragePad", Upgrade("Upgrade_Storage"), 2, true},
                      PatternCase{"pickaxe_level_4", "Prefabs/Pads/PickaxePad", Upgrade("Upgrade_Pickaxe"), 4, true},
                      PatternCase{"item", "Prefabs/Pads/ItemPad",
                                  {{"uid", 2001}, {"primaryItemType", "Back"}, {"secondaryItemType", "Cloak"}}, 1, false},
                      PatternCase{"item_for_an_advert", "Prefabs/Pads/FreeItemPad",
                                  {{"uid", 1002}, {"primaryItemType", "Head"}, {"secondaryItemType", "Hat"}}, 1, true}),
    [](const ::testing::TestParamInfo<PatternCase>& i) { return std::string(i.param.name); });

TEST_F(PurchasesTest, BonusLabelsNameWhatEachLevelGives) {
  AddPad("Prefabs/Pads/CarryPad", "Carry", 0, Upgrade("Upgrade_Carry"));
  AddPad("Prefabs/Pads/StoragePad", "Storage", 3, Upgrade("Upgrade_Storage"));
  AddPad("Prefabs/Pads/PickaxePad", "Pickaxe", 6, Upgrade("Upgrade_Pickaxe"));
  AddPad("Prefabs/Pads/AxePad", "Axe", 9, Upgrade("Upgrade_Axe"));
  // The four numbers are the backpack, storage, pickaxe and axe levels, in that order. They must
  // be stored before Load, because the pads take their levels from the save while the game starts.
  StoreText("game_status", "3,2,4,1");
  Load();
  EXPECT_EQ(Zone("Carry").upgradeLevelText->text, "+12 CAPACITY");
  EXPECT_EQ(Zone("Storage").upgradeLevelText->text, "+20 CAPACITY");
  EXPECT_EQ(Zone("Pickaxe").upgradeLevelText->text, "+16% SPEED");
  EXPECT_EQ(Zone("Axe").upgradeLevelText->text, "+4% SPEED");
  EXPECT_EQ(Zone("Carry").level, 3);  // the pads show the player's levels
}

TEST_F(PurchasesTest, RefusalsComeAsPopTextsAndLeaveThePadAsItWas) {
  struct Case {
    const char* what;
    int island, level, coins;
    bool advertReady;
    const char* tmpl;
    nlohmann::json fields;
    std::string text;  // "" : the popup opens
  };
  // The limits are set so that one reason at a time applies. "maxed" stands at level 5 of 5, while
  // 9 levels per island keep the island cap away. The cap case has 2 islands * 3 levels = 6, which
  // level 6 has reached, and its 0 coins show that the cap is checked first. The advert case uses
  // an axe at level 1, a level that asks for an advert. The last case is a coin level without
  // coins, where the popup must still open because an advert can pay.
  const std::vector<Case> cases = {
      {"maxed", 1, 5, 999, true, "Prefabs/Pads/StoragePad", Upgrade("Upgrade_Storage", 50, 25, 5, 9), "It is already maxed."},
      {"island cap before the coins", 2, 6, 0, true, "Prefabs/Pads/StoragePad", Upgrade("Upgrade_Storage", 50, 25, 10, 3),
       "Go to next level to upgrade more."},
      {"no advert ready", 1, 1, 999, false, "Prefabs/Pads/AxePad", Upgrade("Upgrade_Axe"), "Try again later."},
      {"too few coins still offers the advert", 1, 1, 0, true, "Prefabs/Pads/StoragePad", Upgrade("Upgrade_Storage"), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    AddPad(c.tmpl, "Pad", 0, c.fields);
    Load();
    levels->InitWithLevel(c.island);
    InteractionZone& z = Zone("Pad");
    z.isLoadedBySave = false;
    z.UpdateUpgradeLevel(c.level, true);
    SetCoins(c.coins);
    if (!c.advertReady) GamePublisher()->ads.ShowRewarded([](bool) {});  // one showing: none ready
    // Counted after the setup, so that just the texts caused by entering the pad can make a
    // difference.
    const std::size_t pops = gui->popTextsShown().size();
    Enter(z);
    if (c.text.empty()) {
      EXPECT_NE(Popup(), nullptr);
      EXPECT_EQ(gui->popTextsShown().size(), pops);
    } else {
      EXPECT_EQ(Popup(), nullptr);
      EXPECT_EQ(LastPopText(), c.text);
    }
    EXPECT_EQ(z.level, c.level);
    EXPECT_EQ(Collector().coin, c.coins);
    gui->PopUpClose();
    GamePublisher()->ads.Close();
    // gtest calls SetUp and TearDown once per test, so the loop rebuilds the game by hand to give
    // each case its own pad and save. It ends on SetUp because gtest's own TearDown still follows
    // the last case. `z` refers into the old world and must not be used past this point.
    TearDown();
    SetUp();
  }
}

TEST_F(PurchasesTest, BuyingWithCoinsChargesExactlyThePriceAndKeepsThePopupForTheNextLevel) {
  struct Case {
    const char* what;
    const char* tmpl;
    const char* type;
    int coins;
    bool popupAfter;      // the popup stays for the next level
    // Checked just when `popupAfter` is true; otherwise there is no popup to look at.
    bool videoAfter;      // ... as an advert offer
    int maxUpgrade;
  };
  // The axe starts at level 2 for 75: 200 coins leave 125, enough for level 3 at 100, so the popup
  // stays. Storage starts at level 1 for 50: 150 leave 100 against 75 for level 2. With exactly 75
  // coins nothing is left and the popup closes. With a maximum of 3, the 924 coins left from 999
  // do not matter, since level 3 is the last.
  const Case cases[] = {
      // Levels alternate, so a level bought with coins is followed by one that asks for an advert.
      {"axe: coins left for the next level", "Prefabs/Pads/AxePad", "Upgrade_Axe", 200, true, true, 10},
      {"storage: coins left for the next level", "Prefabs/Pads/StoragePad", "Upgrade_Storage", 150, true, true, 10},
      {"exactly the price, too little for the next", "Prefabs/Pads/AxePad", "Upgrade_Axe", 75, false, false, 10},
      {"the last level bought: nothing more to offer", "Prefabs/Pads/AxePad", "Upgrade_Axe", 999, false, false, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    AddPad(c.tmpl, "Pad", 0, Upgrade(c.type, 50, 25, c.maxUpgrade, 9));
    Load();
    InteractionZone& z = Zone("Pad");
    // Axe pads take coins at even levels and storage pads at odd ones, hence the different starts.
    const int start = std::string(c.type) == "Upgrade_Axe" ? 2 : 1;  // a coin level either way
    z.isLoadedBySave = false;
    z.UpdateUpgradeLevel(start, true);
    SetCoins(c.coins);
    // Read before the purchase, because the price goes up together with the level.
    const int price = z.price();
    Enter(z);
    ASSERT_NE(Popup(), nullptr);
    EXPECT_EQ(Popup()->positiveButtonText->text, "Buy");
    EXPECT_EQ(Popup()->optionalButtonText->text, "WATCH");
    EXPECT_EQ(Popup()->upperTitle->text, "Watch Ad & Get Free");
    ASSERT_TRUE(Tap("PositiveButton"));
    // The balance lives in three places, the collector, the saved preferences and the counter on
    // screen, and a purchase has to bring them to the same number.
    EXPECT_EQ(Collector().coin, c.coins - price);
    EXPECT_EQ(PlayerPreferences::GetCoins(), c.coins - price);
    EXPECT_EQ(gui->resourceTextCoin->text, std::to_string(c.coins - price));
    EXPECT_EQ(z.level, start + 1);
    EXPECT_EQ(Popup() != nullptr, c.popupAfter);
    if (c.popupAfter) {
      EXPECT_EQ(PopupShowsVideo(), c.videoAfter);
    }
    EXPECT_EQ(CountOf(Sounds(), "Gain"), 1);
    TearDown();
    SetUp();
  }
}

TEST_F(PurchasesTest, BuyWithTooFewCoinsClosesAndSaysHowManyAreMissing) {
  AddPad("Prefabs/Pads/StoragePad", "Pad", 0, Upgrade("Upgrade_Storage"));
  Load();
  SetCoins(30);
  Enter(Zone("Pad"));
  ASSERT_NE(Popup(), nullptr);
  // "Buy" can be tapped without enough coins because the popup is opened for the advert's sake
  // too; the coins are checked on the tap. The level costs 50, so with 30 coins 20 are missing.
  ASSERT_TRUE(Tap("PositiveButton"));
  Step();
  EXPECT_EQ(Popup(), nullptr);
  EXPECT_EQ(LastPopText(), "Need 20 more gold!");
  EXPECT_EQ(Collector().coin, 30);
  EXPECT_EQ(Zone("Pad").level, 1);
}

TEST_F(PurchasesTest, WatchOnACoinOfferBuysTheLevelWithAnAdvertEvenWithCoinsEnough) {
  AddPad("Prefabs/Pads/StoragePad", "Pad", 0, Upgrade("Upgrade_Storage"));
  Load();
  // Far more than the price of 50, so a balance still at 500 shows that the advert paid and not
  // the coins.
  SetCoins(500);
  InteractionZone& z = Zone("Pad");
  Enter(z);
  ASSERT_TRUE(Tap("OptionalButton"));  // "WATCH": the advert finishes at once here
  EXPECT_EQ(z.level, 1);               // paid 0.2 s after the advert
  Run(0.25);
  EXPECT_EQ(z.level, 2);
  EXPECT_EQ(Collector().coin, 500);
  // The new level has to reach the player and the save as well as the pad; otherwise it would be
  // lost at the next launch.
  EXPECT_EQ(Collector().storageLevel, 2);
  EXPECT_EQ(PlayerPreferences::GetSavedGameStatus().storageLevel, 2);
}

TEST_F(PurchasesTest, AnItemBoughtIsWornShownAsBoughtSavedAndWornAgainOnThePad) {
  AddPad("Prefabs/Pads/ItemPad", "Cloak", 0,
         {{"uid", 2001}, {"primaryItemType", "Back"}, {"secondaryItemType", "Cloak"}, {"reqBaseGold", 40}});
  Load();
  InteractionZone& z = Zone("Cloak");
  ASSERT_NE(z.displayedItem(), nullptr);
  // The pose is sampled twice, 0.75 s apart, and just has to differ; the height and speed of the
  // movement are left open.
  const float y0 = z.displayedItem()->transform().localPosition().y;
  const float turn0 = z.displayedItem()->transform().localEulerAngles().y;
  Run(0.75);
  EXPECT_NE(z.displayedItem()->transform().localPosition().y, y0);  // it bobs
  EXPECT_NE(z.displayedItem()->transform().localEulerAngles().y, turn0);  // and turns
  SetCoins(40);
  Enter(z);
  ASSERT_TRUE(Tap("PositiveButton"));
  EXPECT_TRUE(z.isPurchased);
  EXPECT_EQ(Popup(), nullptr);
  CharEquipments& eq = *gameplay->playerEquipments.get();
  EXPECT_EQ(eq.currentlyEquippedBackUID, 2001);
  EXPECT_TRUE(z.boughtObject->activeSelf());
  EXPECT_FALSE(z.reqGoldText->gameObject().activeSelf());
  EXPECT_EQ(Stored("items"), "2-6-2001");
  EXPECT_EQ(Collector().coin, 0);
  // Worn something else since: the bought pad puts its item on again, free.
  eq.EquipArmor(2002, EquipmentTypePrimary::Back);
  Zone("Cloak").InteractWith(Collector());
  EXPECT_EQ(eq.currentlyEquippedBackUID, 2001);
  EXPECT_EQ(Popup(), nullptr);
  // The next launch finds it bought.
  Rebuild();
  // The pad is looked up anew because Rebuild replaces the world that `z` referred to.
  EXPECT_TRUE(Zone("Cloak").isPurchased);
  EXPECT_TRUE(Zone("Cloak").boughtObject->activeSelf());
}

TEST_F(PurchasesTest, AMountBoughtLeavesItsPadForTheIslandAtFullSize) {
  // The mount for sale is a child of the pad and carries the same uid. Its body is kinematic while
  // on display, so physics does not move it before it is bought.
  AddToIsland(1, nlohmann::json::parse(R"({
    "template": "Prefabs/Pads/Pad", "name": "MountPad", "position": [0, 0, -40],
    "components": [{"type": "InteractionZone", "interactionType": "Purchase_Mount", "uid": 701, "reqBaseGold": 10}],
    "children": [{"name": "Pony", "components": [{"type": "Mount", "uid": 701, "mountName": "Pony"},
                                                 {"type": "Rigidbody", "isKinematic": true},
                                                 {"type": "BoxCollider", "size": [1, 1, 1]}]}]})"));
  Load();
  SetCoins(10);
  InteractionZone& z = Zone("MountPad");
  Enter(z);
  ASSERT_TRUE(Tap("PositiveButton"));
  // Long enough for the hop off the pad to be settled and for the delayed sound at a quarter
  // second.
  Run(0.3);
  EXPECT_FALSE(z.gameObject().activeSelf());
  Mount* m = nullptr;
  for (Mount* x : scene.FindComponents<Mount>()) m = x;
  ASSERT_NE(m, nullptr);
  // The mount has to hang under the world and no longer under the pad: the pad is switched off
  // after the sale, and a child of an inactive object is inactive too.
  EXPECT_EQ(m->transform().parent(), &gameplay->world->transform());
  EXPECT_TRUE(m->gameObject().activeInHierarchy());
  EXPECT_EQ(m->gameObject().tag(), "Mount");
  EXPECT_NEAR(m->transform().localScale().x, InteractionZone::kMountScale, 1e-4f);
  EXPECT_FALSE(m->GetComponent<Rigidbody>()->isKinematic);
  ASSERT_EQ(World().mounts.size(), 1u);
  EXPECT_EQ(World().mounts[0].uid, 701);
  EXPECT_EQ(Stored("mounts"), "701");
  EXPECT_EQ(gameplay->interactionsCompleted["Purchase_Mount"], 1);
  EXPECT_EQ(CountOf(Sounds(), "Mounted"), 1);  // a quarter second after the purchase
  Rebuild();
  EXPECT_TRUE(Zone("MountPad").isPurchased);
  EXPECT_FALSE(Zone("MountPad").gameObject().activeSelf());
  // The list of sounds runs on across Rebuild, so the 1 is still the sound of the purchase itself;
  // a restore that played it would make it 2.
  EXPECT_EQ(CountOf(Sounds(), "Mounted"), 1);  // restored in silence
}

// A pad with a bot as its child, its agent disabled and its body kinematic until the worker is
// made. The uid is filled in after parsing, since a raw string literal cannot take a variable.
nlohmann::json WorkerPad(int uid) {
  nlohmann::json pad = nlohmann::json::parse(R"({
    "template": "Prefabs/Pads/Pad", "name": "WorkerPad", "position": [0, 0, -40],
    "components": [{"type": "InteractionZone", "interactionType": "Purchase_Worker"}],
    "children": [{"name": "Bot", "components": [{"type": "NavMeshAgent", "enabled": false},
                                                {"type": "Rigidbody", "isKinematic": true}]}]})");
  pad["components"][0]["uid"] = uid;
  return pad;
}

TEST_F(PurchasesTest, ARestoredWorkerPadMakesItsWorkerWithoutEffectOrSound) {
  AddToIsland(1, WorkerPad(801));
  // Listing the uid as a completed interaction is what makes the pad count as bought at launch.
  StoreText("misc_completed_interactions", "801");
  std::vector<std::string> made;
  // The hook replaces the code that would turn the bot into a worker and records which object it
  // was handed.
  PadLinks::attachWorker = [&](GameObject& bot, Vec3) { made.push_back(bot.name()); };
  Load();
  Run(1.1);
  ASSERT_EQ(made, std::vector<std::string>{"Bot"});
  GameObject* bot = nullptr;
  // Just the world's direct children are searched, so the bot is found only if it was moved out of
  // its pad.
  for (Transform* t : gameplay->world->transform().children())
    if (t->gameObject().name() == "Bot") bot = &t->gameObject();
  ASSERT_NE(bot, nullptr);
  EXPECT_FALSE(bot->GetComponent<Rigidbody>()->isKinematic);
  EXPECT_EQ(CountOf(Sounds(), "WorkerCreated"), 0);
  EXPECT_EQ(CountOf(Sounds(), "Gain"), 0);
  // The whole list is compared, so a restore that enters its uid a second time fails here.
  EXPECT_EQ(World().miscInteractions, std::vector<int>{801});
  PadLinks::attachWorker = nullptr;
}

TEST_F(PurchasesTest, AWorkerWaitsForTheNavigationSurfaceAtMostThreeTimes) {
  AddToIsland(1, WorkerPad(802));
  int made = 0;
  PadLinks::attachWorker = [&](GameObject&, Vec3) { ++made; };
  Load();
  SetCoins(0);
  InteractionZone& z = Zone("WorkerPad");
  gameplay->navMesh->RemoveData();  // no surface yet
  // Completing the purchase directly skips the popup and the payment, which is why 0 coins will
  // do.
  z.CompletePurchase(false);
  Run(1.05);
  // The counter starts at 1 and goes up with each failed try. The waits are 1, 2 and 3 s, so the
  // tries fall at about 1, 3 and 6 s, and each Run ends shortly after one of them.
  EXPECT_EQ(z.curWorkerTrialCount, 2);  // tried after 1 s
  Run(2.0);
  EXPECT_EQ(z.curWorkerTrialCount, 3);  // then 2 s later
  Run(3.0);
  EXPECT_EQ(z.curWorkerTrialCount, 4);  // then 3 s later, and no more
  // Longer than any wait so far, so a fourth try would show up in the counter.
  Run(5.0);
  EXPECT_EQ(made, 0);
  EXPECT_EQ(z.curWorkerTrialCount, 4);
  // The lambda holds a reference to the local `made`, so the hook must not outlive this test.
  PadLinks::attachWorker = nullptr;
}

TEST_F(PurchasesTest, APadIsRestoredOnceAndAPurchaseInPlayIsNotHeldBackByThat) {
  AddPad("Prefabs/Pads/AxePad", "Axe", 0, Upgrade("Upgrade_Axe"));
  StoreText("game_status", "1,1,1,3");
  Load();
  InteractionZone& z = Zone("Axe");
  EXPECT_EQ(z.level, 3);
  // The second argument tells a restore (true) from a level gained in play (false); just the first
  // kind is limited to one.
  z.UpdateUpgradeLevel(7, true);  // a second restore is ignored
  EXPECT_EQ(z.level, 3);
  z.UpdateUpgradeLevel(4, false);  // play goes on
  EXPECT_EQ(z.level, 4);
  EXPECT_EQ(Collector().axeLevel, 4);
}

TEST_F(PurchasesTest, PadsShownByABuildingFinishedInPlayTakeThePlayersLevels) {
  // Island 1's storage shows the backpack and storage pads; the player reached level 3 elsewhere.
  StoreText("game_status", "3,2,1,1");
  Load();
  InteractionZone& carry = Zone("CarryPad");
  EXPECT_FALSE(carry.gameObject().activeInHierarchy());
  // A pad still hidden at launch has not taken the player's level yet, although the save says 3.
  EXPECT_EQ(carry.level, 1);
  StructureController* storage = nullptr;
  for (StructureController* s : World().structures)
    if (s && s->type == StructureType::Storage) storage = s;
  ASSERT_NE(storage, nullptr);
  storage->CompleteBuilding(false);
  Step();
  EXPECT_TRUE(carry.gameObject().activeInHierarchy());
  EXPECT_EQ(carry.level, 3);
  EXPECT_EQ(Zone("StoragePad").level, 2);
  // Level 3 is two steps above the first, hence twice the extra; a pad that still priced itself at
  // level 1 would ask for the base alone.
  EXPECT_EQ(carry.price(), carry.reqBaseGold + 2 * carry.reqExtraGoldPerLevel);
}

}  // namespace
}  // namespace av::testing
