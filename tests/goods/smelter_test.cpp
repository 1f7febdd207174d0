// The smelter on the real main scene, from the real site template: gold taken from the
// back onto the pile, the line's order and pace, coins made in the furnace and pickable only at the
// end of the line, and the tray's limit.
#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "sources/smelter_controller.h"
#include "tests/goods/goods_fixture.h"

namespace av::testing {
namespace {

// Runs a real smelter through simulated time and checks pile, line and tray against each other. A
// test loads the scene, builds a smelter with MakeSmelter, gives the player pieces with Carry and
// hands them over through DropResources or by walking in. A piece then goes from `resources` onto
// the line and turns into coins that ride as its children and end in `coins`, whose count decides
// whether the next piece may start. FillTray holds the line still where a test needs an unchanged
// pile. Load has to come first, because MakeSmelter instantiates into the loaded scene.
class SmelterTest : public GoodsTest {
 protected:
  static constexpr double T = 1.5;                  // the line's time unit
  // 0.5 + 1.5 = 2 s: the time a piece takes to reach the second waypoint, and so also the gap
  // between two pieces leaving a waiting pile.
  static constexpr double kFirstLegs = T / 3 + T;  // busy part of the line
  static constexpr double kLine = 88.0 / 15.0 * T;  // the whole line: 8.8 s

  // The smelter of a finished smelter site at `at`.
  SmelterController& MakeSmelter(Vec3 at = kFar) {
    GameObject& site = Instantiate(*Assets::Get().Load<Template>("Prefabs/Structures/Smelter"), scene, at, QuatIdentity());
    GameObject& unlocks = site.transform().Find("EnableThese")->gameObject();
    unlocks.SetActive(true);
    // One step runs after the finished part is switched on and before its controller is handed to
    // the test.
    Step();
    SmelterController* s = unlocks.GetComponentInChildren<SmelterController>();
    EXPECT_NE(s, nullptr);
    return *s;
  }
  // `n` coins lying on the smelter's tray.
  void FillTray(SmelterController& s, int n) {
    // The coins go straight into the list, so coinsMade does not count them. At 40 the line waits,
    // at 39 it runs. The tag matters because a coin without it is not picked up.
    for (int i = 0; i < n; ++i) {
      GameObject& c = Instantiate(*SharedCoinTemplate(gameplay), scene, &s.transform());
      c.setTag("Coin");
      s.coins.emplace_back(&c);
    }
  }
  static std::vector<CraftResource*> Pile(const SmelterController& s) {
    std::vector<CraftResource*> out;
    // Empty handles are skipped and the order is kept, so the last element is the next piece to
    // leave.
    for (const auto& r : s.resources)
      if (r.get()) out.push_back(r.get());
    return out;
  }
  static std::vector<GameObject*> CoinsUnder(Transform& t) {
    std::vector<GameObject*> out;
    for (Transform* c : t.children())
      if (c->gameObject().GetComponent<CoinPiece>()) out.push_back(&c->gameObject());
    return out;
  }
};

TEST_F(SmelterTest, TheGoldOfABackGoesOntoThePileATenthOfASecondApartAndTheRestStaysCarried) {
  Load();
  SmelterController& s = MakeSmelter();
  FillTray(s, 40);  // the line waits, so the pile keeps every piece
  ASSERT_EQ(s.smelterTravelPoints.size(), 5u);
  ASSERT_TRUE(s.inputDropPoint);
  auto pieces = Carry("WGWGWGW");
  // The start positions have to be saved before the drop, since the jumps move the pieces away
  // from them.
  std::vector<Vec3> from;
  for (CraftResource* p : pieces) from.push_back(p->transform().position());
  s.DropResources(col->resources);
  EXPECT_EQ(Back(*col), "WWWW");
  ASSERT_EQ(s.resources.size(), 3u);
  const CraftResource* gold[3] = {pieces[1], pieces[3], pieces[5]};
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(s.resources[k].get(), gold[k]);
    EXPECT_EQ(gold[k]->place, ResourcePlace::SmelterStorage);
    EXPECT_EQ(gold[k]->transform().parent(), &s.transform());
    EXPECT_TRUE(gold[k]->isMoving);
    EXPECT_FALSE(gold[k]->IsPickable());
  }
  // The k-th jump starts k × 0.1 s after the drop and lasts 0.3 s.
  Run(0.05);
  // At 0.05 s only the first jump is under way. At 0.15 s the second, due at 0.1 s, has begun too,
  // while the third still waits for 0.2 s.
  EXPECT_GT(glm::length(gold[0]->transform().position() - from[1]), 1e-3f);
  EXPECT_LT(glm::length(gold[1]->transform().position() - from[3]), 1e-4f);
  Run(0.1);
  EXPECT_GT(glm::length(gold[1]->transform().position() - from[3]), 1e-3f);
  EXPECT_LT(glm::length(gold[2]->transform().position() - from[5]), 1e-4f);
  Run(0.5);
  // By 0.65 s the last jump is over as well: it starts at 0.2 s and lasts 0.3 s.
  for (int k = 0; k < 3; ++k) {
    EXPECT_LT(glm::length(gold[k]->transform().position() - s.SlotPosition(k)), 1e-4f) << k;
    EXPECT_FALSE(gold[k]->isMoving);
  }
  // Rows of 8 along the drop point's forward, 0.15 apart, then 0.15 higher.
  const Transform& drop = s.inputDropPoint->transform();
  // Slot 7 is the eighth of the first row, 7 × 0.15 = 1.05 forward. Slot 8 starts the next layer
  // straight above slot 0.
  EXPECT_LT(glm::length(s.SlotPosition(7) - (drop.position() + drop.forward() * 1.05f)), 1e-4f);
  EXPECT_LT(glm::length(s.SlotPosition(8) - (drop.position() + Vec3(0, 0.15f, 0))), 1e-4f);
}

TEST_F(SmelterTest, TheLastStackedPieceLeavesFirstAndTheNextWhenItReachesTheSecondWaypoint) {
  Load();
  SmelterController& s = MakeSmelter();
  auto pieces = Carry("GGGGG");
  s.DropResources(col->resources);
  // No time has run yet: the drop itself sends the first piece off, so only four of the five are
  // left on the pile.
  EXPECT_TRUE(s.isAssemblyLineBusy);
  auto pile = Pile(s);
  ASSERT_EQ(pile.size(), 4u);
  EXPECT_EQ(std::find(pile.begin(), pile.end(), pieces[4]), pile.end()) << "the fifth is on the line";
  // The two checks lie at 1.95 s and 2.05 s, on either side of the 2 s at which the line takes its
  // next piece.
  Run(kFirstLegs - 0.05);
  EXPECT_EQ(Pile(s).size(), 4u);
  EXPECT_TRUE(s.isAssemblyLineBusy);
  Run(0.1);
  pile = Pile(s);
  EXPECT_EQ(pile.size(), 3u) << "the fourth follows once the fifth is at the second waypoint";
  EXPECT_EQ(std::find(pile.begin(), pile.end(), pieces[3]), pile.end());
  const Vec3 w1 = s.smelterTravelPoints[1]->transform().position();
  EXPECT_LT(glm::length(pieces[4]->transform().position() - w1), 0.02f);
  Run(kFirstLegs);
  EXPECT_EQ(Pile(s).size(), 2u);
  // At 4.05 s the third piece has left too. None has finished the 8.8 s line, so all three count
  // as being on it.
  EXPECT_EQ(s.onLine, 3);
}

TEST_F(SmelterTest, AFullTrayStopsTheLineAndTheFirstCoinTakenStartsItAtOnce) {
  Load();
  SmelterController& s = MakeSmelter();
  FillTray(s, 40);
  Carry("GG");
  s.DropResources(col->resources);
  Run(0.5);
  // With 40 coins on the tray the drop still fills the pile, but nothing moves on to the line.
  EXPECT_EQ(Pile(s).size(), 2u);
  EXPECT_FALSE(s.isAssemblyLineBusy);
  GameObject& coin = *s.coins.front().get();
  it->OnTriggerEnter(*coin.GetComponent<Collider>());  // the player walks over it
  // No time runs between the pick-up and these checks, so the pick-up itself has to take the coin
  // off the list and start the line.
  EXPECT_EQ(s.coins.size(), 39u);
  EXPECT_TRUE(s.isAssemblyLineBusy) << "39 coins: the next piece starts at once";
  EXPECT_EQ(Pile(s).size(), 1u);
}

TEST_F(SmelterTest, APieceTurnsIntoCoinsInTheFurnaceThatArePickableOnlyAtTheEndOfTheLine) {
  Load();
  SmelterController& s = MakeSmelter();
  auto pieces = Carry("G");
  s.DropResources(col->resources);
  // The weak handle shows when the bar is destroyed. `pieces[0]` and `look` must not be used after
  // that, so the checks at the end go through `bar` and `coins`.
  Weak<GameObject> bar(&pieces[0]->gameObject());
  MeshRenderer* look = pieces[0]->gameObject().GetComponentInChildren<MeshRenderer>();
  // The bar is still visible at 0.34 × 8.8 = 2.99 s and hidden by 0.37 × 8.8 = 3.26 s, so the
  // change falls between the two.
  Run(0.34 * kLine);
  EXPECT_TRUE(look->enabled());
  EXPECT_TRUE(CoinsUnder(pieces[0]->transform()).empty());
  Run(0.03 * kLine);
  EXPECT_FALSE(look->enabled()) << "hidden a little over a third of the way";
  auto coins = CoinsUnder(pieces[0]->transform());
  ASSERT_GE(coins.size(), 1u);
  ASSERT_LE(coins.size(), 2u);
  EXPECT_EQ(s.coinsMade, static_cast<int>(coins.size()));
  ASSERT_TRUE(s.smelterVfx);
  EXPECT_TRUE(s.smelterVfx->isPlaying());
  const int before = col->coin;
  for (GameObject* c : coins) {
    // Riding coins lack the tag, and touching them must not pay. Each enter is paired with an
    // exit, so the later pick-up is a new contact.
    EXPECT_FALSE(c->CompareTag("Coin"));
    it->OnTriggerEnter(*c->GetComponent<Collider>());
    it->OnTriggerExit(*c->GetComponent<Collider>());
  }
  EXPECT_EQ(col->coin, before) << "not while it rides the line";
  // Brings the clock to 8.75 s, just before the end of the line. The next run passes 8.8 s.
  Run(kLine - 0.37 * kLine - 0.05);
  EXPECT_TRUE(bar);
  Run(0.1);
  EXPECT_FALSE(bar) << "the bar is removed at the end";
  ASSERT_EQ(s.coins.size(), coins.size());
  const Vec3 w4 = s.transform().InverseTransformPoint(s.smelterTravelPoints[4]->transform().position());
  for (GameObject* c : coins) {
    EXPECT_TRUE(c->CompareTag("Coin"));
    // The coins were children of the bar. They outlive it because they now hang under the smelter.
    EXPECT_EQ(c->transform().parent(), &s.transform());
    const Vec3 p = c->transform().localPosition();
    // Where a coin comes to rest varies, so x and z are checked against a range around the last
    // waypoint, in the smelter's own space, with 0.001 for rounding.
    EXPECT_GE(p.x, w4.x - 0.4f - 1e-3f);
    EXPECT_LE(p.x, w4.x + 0.25f + 1e-3f);
    EXPECT_LE(std::abs(p.z - w4.z), 0.7f + 0.2f + 1e-3f);
    EXPECT_NEAR(p.y, w4.y + 0.4f, 1e-3f) << "0.2 above the bar, which ends 0.2 above the last waypoint";
  }
  it->OnTriggerEnter(*coins[0]->GetComponent<Collider>());
  EXPECT_EQ(col->coin, before + 1);
  EXPECT_EQ(s.coins.size(), coins.size() - 1) << "the smelter is told";
}

TEST_F(SmelterTest, EachPieceGivesOneOrTwoCoinsSideBySide) {
  Load();
  SmelterController& s = MakeSmelter();
  Carry(std::string(20, 'G'));  // the tray never fills: at most 40 coins
  s.DropResources(col->resources);
  // Pieces leave 2 s apart, so the twentieth starts at 38 s and ends at 46.8 s. The run lasts 48.8
  // s.
  Run(20 * kFirstLegs + kLine);
  EXPECT_TRUE(Pile(s).empty());
  EXPECT_EQ(s.onLine, 0);
  const int made = s.coinsMade;
  // 20 would mean that every piece gave one coin and 40 that every piece gave two, so the strict
  // bounds ask for both outcomes.
  EXPECT_GT(made, 20) << "some pieces give two";
  EXPECT_LT(made, 40) << "some give one";
  EXPECT_EQ(static_cast<int>(s.coins.size()), made);
}

TEST_F(SmelterTest, ThePlayerWalkingIntoTheInputAreaHandsOverTheGoldAndAsksForAnInterstitial) {
  Load(2);  // no opening grace for interstitials
  SmelterController& s = MakeSmelter(Vec3(-1.5f, 0, -1));  // open ground, clear of trees and sites
  // With the tray full no gold leaves the pile, so all three pieces can be counted there.
  FillTray(s, 40);
  Carry("GSGWG");
  const Vec3 input = s.transform().TransformPoint(Vec3(-1.6f, 0, -1.95f));
  StandAt(Vec3(input.x, 0.02f, input.z), 0.1);
  EXPECT_EQ(Back(*col), "SW");
  EXPECT_EQ(Pile(s).size(), 3u);
  const int asked = Interstitials();
  Run(2.3);
  // About 2.4 s after the drop nothing has been asked for yet. The next run takes it to about 2.7
  // s, past the 2.5 s delay.
  EXPECT_EQ(Interstitials(), asked) << "asked for 2.5 s after the drop";
  Run(0.3);
  EXPECT_GE(Interstitials(), asked + 1);
}

// A back without gold (or with gold still flying onto it) hands nothing over; the stop is still a
// moment for an advert.
TEST_F(SmelterTest, ADropWithoutGoldHandsNothingOver) {
  Load(2);
  SmelterController& s = MakeSmelter();
  Carry("WSg");
  const int before = Interstitials();
  s.DropResources(col->resources);
  // 3 s is longer than the 2.5 s delay, so the one request has been made by then.
  Run(3);
  EXPECT_EQ(Interstitials(), before + 1);
  EXPECT_EQ(Back(*col), "WSg");
  EXPECT_TRUE(Pile(s).empty());
}

TEST_F(SmelterTest, TheStateDumpCountsThePileTheCoinsAndTheLine) {
  Load();
  SmelterController& s = MakeSmelter(Vec3(20, 0, 30));
  Carry("GGG");
  s.DropResources(col->resources);
  nlohmann::json out;
  DumpSmelters(scene, out);
  ASSERT_EQ(out["smelters"].size(), 1u);
  // The drop puts one of the three pieces on the line at once and leaves two queued. No time has
  // run, so there are no coins yet.
  EXPECT_EQ(out["smelters"][0]["queued"], 2);
  EXPECT_EQ(out["smelters"][0]["onLine"], 1);
  EXPECT_EQ(out["smelters"][0]["coinsMade"], 0);
  // This is the input area, not the site's origin: x is 20 - 1.6 = 18.4 and z is 30 - 1.95 =
  // 28.05. The comparison is exact, so the dump may not carry float residue.
  EXPECT_EQ(out["smelters"][0]["position"], nlohmann::json({18.4, 0.6, 28.05}));
}

}  // namespace
}  // namespace av::testing
