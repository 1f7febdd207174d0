// The gold mine's cart on the real main scene: the cycle and its panel, the pile's
// geometry, the capacity, pick-ups restarting a parked cart, and the gap a pick-up leaves.
#include <algorithm>
#include <string>
#include <vector>

#include "construction/structure_controller.h"
#include "sources/mine_cart_controller.h"
#include "tests/goods/goods_fixture.h"

namespace av::testing {
namespace {

// Runs gold mine carts through timed trips and checks stage, panel text, sound, pile layout and
// the stop at full storage. MakeMine builds a small mine around the real cart template, swaps in a
// test load and short durations, and steps once, after which the cart is already rolling. Tests
// then advance time by sums of the stage durations and look just after each change. Pieces leave
// the pile through CollectResource, which also makes a full cart set off again, so the order of
// pick-ups and waiting matters. Pile positions are compared with SlotPosition, in world space.
struct Mine {
  GameObject* holder = nullptr;  // the cart's parent, like a gold mine's block holder
  GameObject* drop = nullptr;
  GameObject* info = nullptr;
  MineCartController* cart = nullptr;
};

// Short travel and mining times keep the tests quick, while the rest of 5 s is the cart's own.
// Times in the tests are built from these constants, so a changed duration moves the checks with
// it.
class MineCartTest : public GoodsTest {
 protected:
  static constexpr float kTravel = 0.5f;
  static constexpr float kMining = 1.2f;
  // One full round is 0.5 + 1.2 + 0.5 + 5 = 7.2 s; unloading falls 2.2 s into it.
  static constexpr double kCycle = kTravel + kMining + kTravel + 5.0;  // rest of 5 s

  // A load template of `pieces` gold pieces, not yet tagged "CraftResource".
  std::shared_ptr<const Template> Load(int pieces) {
    nlohmann::json children = nlohmann::json::array();
    // Pieces start untagged, so a "CraftResource" tag found later must come from the unloading.
    // They lie three to a row: piece 4 is at x 0.1, z 0.2.
    for (int i = 0; i < pieces; ++i)
      children.push_back({{"template", "Prefabs/Resources/GoldCollected"},
                          {"name", "Gold" + std::to_string(i)},
                          {"tag", "Untagged"},
                          {"position", {0.1 * (i % 3), 0, 0.2 * (i / 3)}}});
    return Parse({{"name", "TestLoad"}, {"position", {0, 0.5, 0}}, {"scale", 1.5}, {"children", children}},
                 "TestLoad" + std::to_string(pieces));
  }
  // A cart from the real template under a holder of scale 1.5 at `at`, with a drop point turned
  // `dropHeading` degrees; the given load, capacity and short durations.
  Mine MakeMine(int loadPieces, int capacity, float dropHeading = 0, Vec3 at = kFar) {
    Mine m;
    GameObject& root = scene.CreateObject("MineRoot");
    root.transform().setPosition(at);
    m.holder = &scene.CreateObject("Blocks", &root.transform());
    // The holder's scale of 1.5 matches the load's, so the load should end at scale 1 inside the
    // cart. Its half turn makes the cart's local z run against the world's, which shows any mix-up
    // of local and world space.
    m.holder->transform().setLocalScale(Vec3(1.5f));
    m.holder->transform().setLocalRotation(Euler(0, 180, 0));
    m.drop = &scene.CreateObject("MineDropPoint", &root.transform());
    m.drop->transform().setLocalPosition(Vec3(1.5f, 0.1f, -0.5f));
    m.drop->transform().setLocalRotation(Euler(0, dropHeading, 0));
    m.info = &scene.CreateObject("MineProgressInfoPoint", &root.transform());
    m.info->transform().setLocalPosition(Vec3(-1.5f, 2, 1));
    GameObject& cart = Instantiate(*Assets::Get().Load<Template>("Prefabs/GoldMine/MineCart"), scene, &m.holder->transform());
    cart.transform().setPosition(root.transform().TransformPoint(Vec3(0, 0, 1.5f)));
    cart.transform().setRotation(QuatIdentity());
    m.cart = cart.GetComponent<MineCartController>();
    // Links, load, capacity and durations must be in place before the Step below, since the cart
    // starts its first trip in that frame.
    ConstructionLinks::setupMineCart(cart, &m.drop->transform(), &m.info->transform());
    m.cart->whatIsThisMining = {"test/TestLoad", Load(loadPieces)};
    m.cart->mineStorageCapacity = capacity;
    m.cart->travelDuration = kTravel;
    m.cart->miningDuration = kMining;
    Step();
    return m;
  }
  // Counts the pieces that still exist; entries whose piece is gone are skipped, unlike in the
  // list's size.
  static int Piled(const Mine& m) {
    int n = 0;
    for (const auto& r : m.cart->resources) n += r.get() ? 1 : 0;
    return n;
  }
};

TEST_F(MineCartTest, OneCycleRollsInMinesRollsOutUnloadsAndRests) {
  // The name is qualified because this fixture's own Load, which builds a load template, hides the
  // one that loads the scene.
  GoodsTest::Load();
  Mine m = MakeMine(4, 10);
  MineCartController& c = *m.cart;
  ASSERT_TRUE(c.statusText && c.progressBar) << "the panel is made at start";
  EXPECT_EQ(c.infoPanel->transform().parent(), &m.holder->transform());
  EXPECT_LT(glm::length(c.infoPanel->transform().position() - m.info->transform().position()), 1e-4f);
  // The parked position is local to the holder; it is kept to check that the cart comes back to
  // the same spot.
  const Vec3 parked = c.minerCartStartPos;
  EXPECT_EQ(c.Status(), "Cart Moving...");
  EXPECT_TRUE(c.isGathering);
  EXPECT_TRUE(c.mineSound->isPlaying());
  EXPECT_EQ(c.mineSound->clip.path, "Sounds/MineCartGoing");
  Run(kTravel / 2);
  EXPECT_NEAR(c.Progress(), 0.5f, 0.05f) << "a linear bar over the travel time";
  // The extra 0.02 s carries the clock just past the change to mining, and later waits allow for
  // it.
  Run(kTravel / 2 + 0.02);
  EXPECT_NEAR(c.transform().localPosition().z, MineCartController::kMineDepth, 1e-4);
  EXPECT_EQ(c.Status(), "Mining...");
  EXPECT_EQ(c.mineSound->clip.path, "Sounds/MineWorking");
  ASSERT_TRUE(c.vfxForThisMining);
  EXPECT_TRUE(c.vfxForThisMining->isEmitting());
  // The load object is found by its template's name, which shows the test load was used and not
  // the cart's own.
  Transform* loadT = c.transform().Find("TestLoad");
  ASSERT_NE(loadT, nullptr) << "the load rides in the cart";
  GameObject* load = &loadT->gameObject();
  EXPECT_NEAR(load->transform().localScale().x, 1.0f, 1e-4) << "its scale divided by the holder's";
  EXPECT_FALSE(load->transform().GetChild(0)->gameObject().CompareTag("CraftResource"));
  // The effect runs for 1.2 / 1.2 = 1 s. Taking off the 0.02 s already spent mining puts this
  // check 1.05 s into the stage: the effect is over, but the mining still has 0.15 s to go.
  Run(kMining / 1.2 + 0.05 - 0.02);
  EXPECT_FALSE(c.vfxForThisMining->isEmitting()) << "the effect stops after a 1.2th of the mining";
  EXPECT_EQ(c.Status(), "Mining...");
  Run(kMining - kMining / 1.2);
  EXPECT_EQ(c.Status(), "Cart Returning...");
  EXPECT_EQ(c.mineSound->clip.path, "Sounds/MineCartGoing");
  Run(kTravel + 0.02);
  EXPECT_LT(glm::length(c.transform().localPosition() - parked), 1e-4f);
  EXPECT_EQ(c.Status(), "Mine Cooling...");
  EXPECT_FALSE(c.mineSound->isPlaying());
  EXPECT_EQ(Piled(m), 4);
  EXPECT_EQ(c.trips, 1);
  // Still inside the 5 s rest. isGathering stays true here, so it means the cycle is running and
  // not that the cart moves.
  Run(4.8);
  EXPECT_TRUE(c.isGathering) << "resting";
  EXPECT_EQ(c.Status(), "Mine Cooling...");
  Run(0.3);
  EXPECT_EQ(c.Status(), "Cart Moving...") << "the next trip after 5 s";
}

TEST_F(MineCartTest, LoadsOfFourWithCapacityTenStopAtTwelveAndThePickUpBelowTenRestarts) {
  GoodsTest::Load();
  Mine m = MakeMine(4, 10);
  MineCartController& c = *m.cart;
  // Three loads give 4, 8 and 12 pieces. At 8 the storage is below 10, so a third trip starts and
  // overshoots; at 12 no further one does.
  Run(3 * kCycle + 0.5);
  EXPECT_EQ(Piled(m), 12) << "the capacity is tested before a trip only";
  EXPECT_EQ(c.trips, 3);
  EXPECT_FALSE(c.isGathering);
  EXPECT_EQ(c.Status(), "Storage is full.");
  EXPECT_FLOAT_EQ(c.Progress(), 0.0f);
  EXPECT_EQ(c.stage, MineCartStage::StorageFull);
  Run(kCycle);
  EXPECT_EQ(c.trips, 3) << "parked";

  CharCollector& worker = Worker(kFar + Vec3(0, 0, 8));
  std::vector<CraftResource*> pile;
  // The pointers are copied first, because each pick-up removes an entry from the cart's own list.
  for (const auto& r : c.resources) pile.push_back(r.get());
  // Taking three leaves 11, 10 and 9. Ten pieces still count as full at a capacity of 10, so only
  // the third pick-up restarts the cart.
  for (int taken = 1; taken <= 3; ++taken) {
    CraftResource* p = pile[static_cast<std::size_t>(taken - 1)];
    ASSERT_TRUE(p->IsPickable());
    worker.CollectResource(*p);
    EXPECT_EQ(Piled(m), 12 - taken);
    if (taken < 3) {
      EXPECT_FALSE(c.isGathering) << "still " << Piled(m);
      EXPECT_EQ(c.Status(), "Storage is full.");
    }
  }
  EXPECT_TRUE(c.isGathering) << "9 pieces left: the cart sets off at once";
  EXPECT_EQ(c.Status(), "Cart Moving...");
  // A pick-up during a trip changes nothing.
  worker.CollectResource(*pile[5]);
  EXPECT_EQ(c.Status(), "Cart Moving...");
}

TEST_F(MineCartTest, PiecesLandATenthOfASecondApartInRowsOfTenAlongTheDropPoint) {
  GoodsTest::Load();
  // Twelve pieces fill one row of ten and start the next. The turned drop point shows that rows
  // follow its heading and not the world's axes.
  Mine m = MakeMine(12, 30, 90);  // the drop point faces +x
  MineCartController& c = *m.cart;
  // Just after the unloading and before the first landing, so all twelve must still be marked as
  // moving.
  Run(kTravel + kMining + kTravel + 0.01);
  ASSERT_EQ(c.resources.size(), 12u);
  std::vector<CraftResource*> pieces;
  for (const auto& r : c.resources) pieces.push_back(r.get());
  for (CraftResource* p : pieces) {
    EXPECT_EQ(p->place, ResourcePlace::MineStorage);
    EXPECT_EQ(p->ownerTransform.get(), &c.transform());
    EXPECT_TRUE(p->gameObject().CompareTag("CraftResource"));
    EXPECT_EQ(p->transform().parent(), &m.holder->transform()) << "children of the cart's parent";
    EXPECT_TRUE(p->isMoving);
  }
  // Piece i lands 0.3 s after its jump starts, i × 0.1 s after the unloading.
  std::vector<double> landed(12, -1);
  const double start = Now();
  // The last piece is due at 11 × 0.1 + 0.3 = 1.4 s, so 1.6 s covers them all.
  while (Now() - start < 1.6) {
    Step();
    for (int i = 0; i < 12; ++i)
      if (landed[i] < 0 && !pieces[i]->isMoving) landed[i] = Now() - start;
  }
  for (int i = 0; i < 12; ++i) {
    // Landings are seen only once per frame, and the clock is read slightly after the unloading,
    // hence the two frames of tolerance.
    EXPECT_NEAR(landed[i], 0.1 * i + 0.3, 2 * kFrame + 1e-6) << i;
    EXPECT_LT(glm::length(pieces[i]->transform().position() - c.SlotPosition(i)), 1e-4f) << i;
  }
  const Vec3 origin = m.drop->transform().position();
  EXPECT_LT(glm::length(c.SlotPosition(0) - origin), 1e-5f);
  // Ten pieces make nine gaps of 0.2, which is 1.8 from the first to the last.
  EXPECT_LT(glm::length(c.SlotPosition(9) - (origin + Vec3(1.8f, 0, 0))), 1e-4f) << "a row of 10 along +x";
  EXPECT_LT(glm::length(c.SlotPosition(10) - (origin + Vec3(0, 0.2f, 0))), 1e-4f) << "then one 0.2 higher";
  EXPECT_LT(glm::length(c.SlotPosition(11) - (origin + Vec3(0.2f, 0.2f, 0))), 1e-4f);
  const Quat want = m.drop->transform().rotation();
  EXPECT_NEAR(std::abs(glm::dot(pieces[3]->transform().rotation(), want)), 1.0f, 1e-4);
}

TEST_F(MineCartTest, APieceTakenFromTheMiddleLeavesAGapUntilTheNextUnloading) {
  GoodsTest::Load();
  Mine m = MakeMine(4, 30);
  MineCartController& c = *m.cart;
  Run(kTravel + kMining + kTravel + 1.0);
  std::vector<CraftResource*> first;
  for (const auto& r : c.resources) first.push_back(r.get());
  ASSERT_EQ(first.size(), 4u);
  CharCollector& worker = Worker(kFar + Vec3(0, 0, 8));
  // The piece leaves the list at once, but the pieces behind it stay where they lie, so list index
  // and slot no longer agree until the pile is laid out again.
  worker.CollectResource(*first[1]);
  EXPECT_EQ(c.resources.size(), 3u);
  Run(1.0);
  EXPECT_LT(glm::length(first[2]->transform().position() - c.SlotPosition(2)), 1e-4f) << "the gap stays";
  // Passes the second unloading; the next wait lets the pieces finish moving.
  Run(kCycle - 1.0 + 0.1);
  EXPECT_EQ(c.trips, 2);
  Run(1.0);
  // Three kept pieces and four new ones. The kept ones close up into slots 0 to 2 and the new ones
  // follow in 3 to 6.
  ASSERT_EQ(c.resources.size(), 7u);
  EXPECT_LT(glm::length(first[2]->transform().position() - c.SlotPosition(1)), 1e-4f) << "closed by the re-layout";
  EXPECT_LT(glm::length(first[3]->transform().position() - c.SlotPosition(2)), 1e-4f);
  for (int i = 3; i < 7; ++i)
    EXPECT_LT(glm::length(c.resources[i]->transform().position() - c.SlotPosition(i)), 1e-4f) << "new piece " << i;
}

TEST_F(MineCartTest, ThePlayerWalkingIntoThePileTakesItsPieces) {
  GoodsTest::Load();
  Mine m = MakeMine(4, 30, 0, PlayerPos() + Vec3(-3, 0, 3));
  Run(kTravel + kMining + kTravel + 1.0);
  ASSERT_EQ(Piled(m), 4);
  const Vec3 pile = m.cart->SlotPosition(1);
  // Standing on slot 1 puts the body over its neighbours too, 0.2 to each side, so at least two
  // pieces are expected. The exact number is left open, but pile and back must add up to 4.
  StandAt(Vec3(pile.x, 0.02f, pile.z), 0.3);
  EXPECT_GE(static_cast<int>(col->resources.size()), 2);
  EXPECT_EQ(Piled(m) + static_cast<int>(col->resources.size()), 4);
  EXPECT_EQ(col->ResourceCountOf(ResourceType::Gold), static_cast<int>(col->resources.size()));
}

TEST_F(MineCartTest, AFinishedGoldMineSitePlacesItsCartAndTheCartSetsOff) {
  GoodsTest::Load();
  GameObject& site = Instantiate(*Assets::Get().Load<Template>("Prefabs/Structures/GoldMine"), scene, kFar, QuatIdentity());
  Step();
  Transform& blocks = *site.transform().Find("Blocks");
  StructureController& sc = *blocks.gameObject().GetComponent<StructureController>();
  EXPECT_EQ(sc.type, StructureType::GoldMine);
  // Finishing the site is what creates the cart, so it is searched for only afterwards, among the
  // block holder's children.
  sc.CompleteBuilding(false);
  Transform* cartT = nullptr;
  for (Transform* t : blocks.children())
    if (t->gameObject().GetComponent<MineCartController>()) cartT = t;
  ASSERT_NE(cartT, nullptr) << "the cart sits under the block holder";
  MineCartController& c = *cartT->gameObject().GetComponent<MineCartController>();
  EXPECT_EQ(c.cartDropPointTransform.get(), &site.transform().Find("MineDropPoint")->gameObject());
  EXPECT_EQ(c.mineInfoPoint.get(), &site.transform().Find("MineProgressInfoPoint")->gameObject());
  EXPECT_LT(glm::length(cartT->position() - site.transform().Find("SpawnPoint")->position()), 1e-4f);
  Step();
  EXPECT_EQ(c.Status(), "Cart Moving...");
  // This cart keeps the durations of its template, so the wait is read from the cart and not from
  // the fixture's constants.
  Run(c.travelDuration + 0.05);
  // Into the mine: along the block holder's -z, which the gold mine turns to face into the hill.
  const Vec3 inside = cartT->position();
  EXPECT_GT(inside.z - site.transform().position().z, 5.0f);
}

TEST_F(MineCartTest, TheStateDumpShowsStagesTripsAndThePile) {
  GoodsTest::Load();
  Mine m = MakeMine(4, 30);
  nlohmann::json out;
  DumpMineCarts(scene, out);
  ASSERT_EQ(out["mineCarts"].size(), 1u);
  EXPECT_EQ(out["mineCarts"][0]["state"], "RollingIn");
  // Each wait ends shortly after a stage begins: 0.55 s is inside the mining, and 1.75 s later the
  // cart is back and resting.
  Run(kTravel + 0.05);
  DumpMineCarts(scene, out);
  EXPECT_EQ(out["mineCarts"][0]["state"], "Mining");
  Run(kMining + kTravel + 0.05);
  DumpMineCarts(scene, out);
  EXPECT_EQ(out["mineCarts"][0]["state"], "Cooling");
  EXPECT_EQ(out["mineCarts"][0]["trips"], 1);
  EXPECT_EQ(out["mineCarts"][0]["piled"], 4);
  const Vec3 drop = m.drop->transform().position();
  // The reported position is the drop point, where the pile lies, and not the cart.
  EXPECT_NEAR(out["mineCarts"][0]["position"][0].get<double>(), drop.x, 1e-3);
}

}  // namespace
}  // namespace av::testing
