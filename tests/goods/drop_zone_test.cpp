// Storage drop zones on the real main scene: three lanes, the slot geometry, re-layout on
// the next drop, pieces that stay pickable, and the interstitial of the player's drop only.
#include <algorithm>
#include <string>
#include <vector>

#include "sources/drop_zone_controller.h"
#include "tests/goods/goods_fixture.h"

namespace av::testing {
namespace {

// Drives a drop zone built in code through the collector's drop and pick-up calls, then checks
// slot positions, parents, flags and lane lists as simulated time runs. Carry puts pieces on a
// back and returns pointers to them, DropResources moves the landed ones into the lanes, and Land
// lets the flights finish before positions are compared. Expected positions come from Slot and are
// compared in the zone's local space, so a test may place or turn the zone freely. The scene has
// to be loaded before a zone or worker is made.
class DropZoneTest : public GoodsTest {
 protected:
  // A zone at `at` turned `heading` degrees, with its trigger volume beside its lanes.
  DropZoneController& MakeZone(Vec3 at = kFar, float heading = 0) {
    GameObject& o = scene.CreateObject("DropZone");
    o.setTag("DropZone");
    o.transform().setPosition(at);
    o.transform().setRotation(Euler(0, heading, 0));
    auto& box = ComponentRegistry::Get().Add<BoxCollider>(o);
    box.isTrigger = true;
    // The trigger spans local x from -0.9 to 0.6, while the lanes begin at x 1.5, so standing on
    // the volume and standing on a piece are separate places.
    box.center = Vec3(-0.15f, 0.6f, 0);
    box.size = Vec3(1.5f, 1.2f, 2.0f);
    auto& z = ComponentRegistry::Get().Add<DropZoneController>(o);
    Step();
    return z;
  }
  // Runs until every flight has landed.
  void Land(double seconds = 1.2) { Run(seconds); }
  // Expected local position of lane index i: fifteen columns 0.15 apart, then a new row 0.15
  // higher. The integer division picks the row, so i = 19 is column 4 of row 1: x 1.5 + 0.6 = 2.1
  // and y 0.12 + 0.15 = 0.27. The lane is chosen by z: -0.8 wood, 0 stone, 0.8 the other goods.
  static Vec3 Slot(int i, float z) { return {1.5f + static_cast<float>(i % 15) * 0.15f, 0.12f + static_cast<float>(i / 15) * 0.15f, z}; }
  static void ExpectAt(const CraftResource& p, Vec3 local, const char* what, int i) {
    const Vec3 got = p.transform().localPosition();
    EXPECT_NEAR(got.x, local.x, 1e-4) << what << " " << i;
    EXPECT_NEAR(got.y, local.y, 1e-4) << what << " " << i;
    EXPECT_NEAR(got.z, local.z, 1e-4) << what << " " << i;
  }
};

TEST_F(DropZoneTest, TwentyWoodFillSlotsZeroToNineteenInRowsOfFifteen) {
  Load();
  DropZoneController& zone = MakeZone();
  CharCollector& worker = Worker();
  // Twenty pieces overflow one row of fifteen, so the wrap to the second row is covered too. The
  // returned pointers keep the back's order after the drop has emptied the back.
  auto pieces = Carry(worker, std::string(20, 'W'));
  zone.DropResources(worker.resources, worker);
  EXPECT_TRUE(worker.resources.empty());
  ASSERT_EQ(zone.woods.size(), 20u);
  for (int i = 0; i < 20; ++i) {
    EXPECT_EQ(zone.woods[i].get(), pieces[i]) << "in the back's order";
    EXPECT_EQ(pieces[i]->place, ResourcePlace::Storage);
    EXPECT_TRUE(pieces[i]->isMoving) << "not pickable while it flies";
    EXPECT_EQ(pieces[i]->transform().parent(), &zone.transform());
  }
  Land();
  for (int i = 0; i < 20; ++i) {
    const CraftResource& p = *pieces[i];
    ExpectAt(p, Slot(i, -0.8f), "wood", i);
    EXPECT_FALSE(p.isMoving);
    EXPECT_TRUE(p.IsPickable());
    const Quat want = Euler(0, 90, 0);
    // A quaternion and its negative are the same rotation, so the absolute dot product is compared
    // with 1.
    EXPECT_NEAR(std::abs(glm::dot(p.transform().localRotation(), want)), 1.0f, 1e-4) << i;
  }
  EXPECT_NEAR(pieces[0]->transform().localPosition().x, 1.5f, 1e-5);
  EXPECT_NEAR(pieces[14]->transform().localPosition().x, 3.6f, 1e-5);
  EXPECT_NEAR(pieces[14]->transform().localPosition().y, 0.12f, 1e-5);
  EXPECT_NEAR(pieces[15]->transform().localPosition().x, 1.5f, 1e-5);
  EXPECT_NEAR(pieces[19]->transform().localPosition().y, 0.27f, 1e-5);
  EXPECT_EQ(zone.transform().childCount(), 20) << "what the world counts as stored";
}

TEST_F(DropZoneTest, EachKindGoesToItsLaneAndGoldJoinsTheOtherGoods) {
  Load();
  DropZoneController& zone = MakeZone(kFar, 90);
  CharCollector& worker = Worker();
  // Slots are counted per lane, not per drop: the second W is piece 5 on the back but takes wood
  // slot 1, and C, G and A share one lane as slots 0, 1 and 2. The zone's 90 degree heading keeps
  // local and world axes apart.
  auto pieces = Carry(worker, "WSCGSWA");
  zone.DropResources(worker.resources, worker);
  Land();
  EXPECT_EQ(zone.woods.size(), 2u);
  EXPECT_EQ(zone.stones.size(), 2u);
  ASSERT_EQ(zone.sellables.size(), 3u);
  ExpectAt(*pieces[0], Slot(0, -0.8f), "wood", 0);
  ExpectAt(*pieces[5], Slot(1, -0.8f), "wood", 1);
  ExpectAt(*pieces[1], Slot(0, 0), "stone", 0);
  ExpectAt(*pieces[4], Slot(1, 0), "stone", 1);
  ExpectAt(*pieces[2], Slot(0, 0.8f), "corn", 0);
  ExpectAt(*pieces[3], Slot(1, 0.8f), "gold", 1);
  ExpectAt(*pieces[6], Slot(2, 0.8f), "apple", 2);
  // The lanes are walls along the zone's own x axis, wherever the zone faces.
  const Vec3 first = pieces[0]->transform().position(), second = pieces[5]->transform().position();
  // In world space, neighbouring wood slots differ by one column width along the zone's right
  // axis.
  EXPECT_NEAR(glm::length((second - first) - zone.transform().right() * 0.15f), 0, 1e-4);
}

TEST_F(DropZoneTest, PiecesStillFlyingOntoTheBackStayThere) {
  Load();
  DropZoneController& zone = MakeZone();
  CharCollector& worker = Worker();
  // Only the three landed pieces (W, S, G) may leave. The lower case ones have isMoving set, and
  // the drop has to pass over them without breaking the order of what stays.
  auto pieces = Carry(worker, "WwSsG");
  zone.DropResources(worker.resources, worker);
  EXPECT_EQ(Back(worker), "ws");
  EXPECT_EQ(pieces[1]->place, ResourcePlace::Backpack);
  EXPECT_EQ(pieces[1]->transform().parent(), &worker.backpack->transform());
  EXPECT_EQ(zone.woods.size(), 1u);
  EXPECT_EQ(zone.stones.size(), 1u);
  EXPECT_EQ(zone.sellables.size(), 1u);
}

TEST_F(DropZoneTest, FlightsStartAHundredthOfASecondApart) {
  Load();
  DropZoneController& zone = MakeZone();
  CharCollector& worker = Worker();
  // Flight i is due i × 0.01 s after the drop. Two frames make 0.033 s, so flights 0 to 3 are
  // under way; the last is due at 0.09 s, and after 0.133 s all ten are still in the air.
  Carry(worker, std::string(10, 'S'));
  zone.DropResources(worker.resources, worker);
  EXPECT_EQ(worker.movingResources.size(), 1u) << "the first piece starts at once";
  Step();  // 1/60 s: the second (0.01 s) is due, the third (0.02 s) not yet
  EXPECT_EQ(worker.movingResources.size(), 2u);
  Step();
  EXPECT_EQ(worker.movingResources.size(), 4u);
  Run(0.1);
  EXPECT_EQ(worker.movingResources.size(), 10u);
}

TEST_F(DropZoneTest, APickedUpPieceLeavesAGapUntilTheNextDropClosesIt) {
  Load();
  DropZoneController& zone = MakeZone();
  CharCollector& worker = Worker();
  auto first = Carry(worker, "WWWWW");
  zone.DropResources(worker.resources, worker);
  Land();
  // Another character takes the middle piece back out.
  CharCollector& taker = Worker(kFar + Vec3(0, 0, 6));
  // Collecting removes the piece from the zone's list at once, but the others are not moved:
  // pieces 3 and 4 keep their old slots although their list indices are now 2 and 3.
  taker.CollectResource(*first[2]);
  EXPECT_EQ(zone.woods.size(), 4u) << "the zone forgets it";
  EXPECT_EQ(first[2]->place, ResourcePlace::Backpack);
  Land();
  EXPECT_EQ(first[2]->transform().parent(), &taker.backpack->transform());
  ExpectAt(*first[3], Slot(3, -0.8f), "kept", 3);
  ExpectAt(*first[4], Slot(4, -0.8f), "kept", 4);

  auto more = Carry(worker, "WW");
  // This drop lays the kept pieces out again by list index, so piece 3 glides from x 1.95 to 1.8.
  // The two new pieces come after the four kept ones, in slots 4 and 5.
  zone.DropResources(worker.resources, worker);
  EXPECT_TRUE(first[3]->isMoving) << "the gap closes with a 0.3 s glide";
  Run(0.15);
  // Halfway through the glide the piece must still be short of its goal; a jump straight to the
  // slot would fail here. Only x is read, so the lane passed to Slot does not matter.
  EXPECT_GT(first[3]->transform().localPosition().x, Slot(2, 0).x + 1e-3);
  Run(0.2);
  ExpectAt(*first[3], Slot(2, -0.8f), "closed", 2);
  ExpectAt(*first[4], Slot(3, -0.8f), "closed", 3);
  EXPECT_FALSE(first[4]->isMoving);
  Land();
  ExpectAt(*more[0], Slot(4, -0.8f), "new", 4);
  ExpectAt(*more[1], Slot(5, -0.8f), "new", 5);
}

TEST_F(DropZoneTest, APieceThatIsGoneIsSkippedAndDroppedFromItsLane) {
  Load();
  DropZoneController& zone = MakeZone();
  CharCollector& worker = Worker();
  auto pieces = Carry(worker, "SSS");
  zone.DropResources(worker.resources, worker);
  Land();
  scene.Destroy(&pieces[0]->gameObject());
  Step();
  // The list still holds an entry for the destroyed piece, so its size can exceed the number of
  // pieces really there.
  EXPECT_EQ(zone.stones.size(), 3u) << "kept until the next re-layout";
  Carry(worker, "S");
  zone.DropResources(worker.resources, worker);
  Land();
  // Three entries, less the dead one, plus the new one, make three again. The size alone would not
  // show the removal; the survivors moving down to slots 0 and 1 does.
  EXPECT_EQ(zone.stones.size(), 3u);
  ExpectAt(*pieces[1], Slot(0, 0), "stone", 0);
  ExpectAt(*pieces[2], Slot(1, 0), "stone", 1);
}

TEST_F(DropZoneTest, OnlyThePlayersDropAsksForAnInterstitial) {
  Load(2);  // no opening grace for interstitials
  DropZoneController& zone = MakeZone();
  CharCollector& worker = Worker();
  Carry(worker, "WWS");
  const int before = Interstitials();
  zone.DropResources(worker.resources, worker);
  // Longer than the 2.5 s delay of a player's request, so a late request from the worker's drop
  // would be counted.
  Run(3);
  EXPECT_EQ(Interstitials(), before) << "a worker's drop";
  Carry("WWS");
  zone.DropResources(col->resources, *col);
  Run(2.4);
  EXPECT_EQ(Interstitials(), before) << "asked for 2.5 s later";
  Run(0.2);
  EXPECT_EQ(Interstitials(), before + 1);
  // The player's stop asks even with nothing to store (an empty back, or only pieces still flying
  // onto it): the back stays as it was.
  zone.DropResources(col->resources, *col);
  Carry("ws");
  zone.DropResources(col->resources, *col);
  Run(3);
  // Two more drops, two more requests: each drop starts its own delay, and both have run out after
  // 3 s.
  EXPECT_EQ(Interstitials(), before + 3);
  EXPECT_EQ(Back(*col), "ws");
}

// The player walking onto the zone's volume unloads the back, and walking into the lanes takes
// pieces back out; the back and the zone agree at every step.
TEST_F(DropZoneTest, ThePlayerUnloadsOnTheVolumeAndTakesPiecesBackFromTheLanes) {
  Load();
  const Vec3 at(-3, 0, 2.5);  // open meadow beside the start
  DropZoneController& zone = MakeZone(at);
  Carry("WWWWWSSSSS");
  StandAt(at + Vec3(-0.2f, 0.02f, 0), 0.2);
  EXPECT_TRUE(col->resources.empty());
  EXPECT_EQ(zone.woods.size() + zone.stones.size(), 10u);
  Land();
  // Stepping onto the first wood piece's slot takes the pieces the body touches.
  StandAt(zone.transform().TransformPoint(Slot(0, -0.8f)) * Vec3(1, 0, 1) + Vec3(0, 0.02f, 0), 0.3);
  const int carried = static_cast<int>(col->resources.size());
  // How many pieces the body touches depends on its size, so only a minimum is fixed here; the sum
  // checked next is exact, and no piece may be lost or counted twice.
  EXPECT_GE(carried, 1);
  EXPECT_EQ(DropZoneController::LiveCount(zone.woods) + DropZoneController::LiveCount(zone.stones) + carried, 10);
  for (const auto& r : col->resources) EXPECT_EQ(r->place, ResourcePlace::Backpack);
}

TEST_F(DropZoneTest, TheStateDumpCountsEachLane) {
  Load();
  DropZoneController& zone = MakeZone(Vec3(3, 0, 4));
  CharCollector& worker = Worker();
  Carry(worker, "WWSGC");
  zone.DropResources(worker.resources, worker);
  nlohmann::json out;
  // The lists are filled during the drop itself, so the dump counts pieces that are still flying.
  DumpDropZones(scene, out);
  ASSERT_EQ(out["dropZones"].size(), 1u);
  EXPECT_EQ(out["dropZones"][0]["woods"], 2);
  EXPECT_EQ(out["dropZones"][0]["stones"], 1);
  EXPECT_EQ(out["dropZones"][0]["sellables"], 2);
  // The reported position is the centre of the trigger volume, not the zone's origin: 3 - 0.15 =
  // 2.85 and 0 + 0.6 = 0.6.
  EXPECT_EQ(out["dropZones"][0]["position"], nlohmann::json({2.85, 0.6, 4.0}));
}

}  // namespace
}  // namespace av::testing
