// Gathering and carrying on the real main scene: the player's collector (and a worker's, built on a
// small test object) receives hits, stacks and drops the oldest pieces, picks up lying pieces, starts
// and stops work on trees and rocks, takes coins, and drives the bag-full marker.
#include <cmath>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "../session/session_fixture.h"
#include "character/animation_event_controller.h"
#include "character/char_animator.h"
#include "character/char_collector.h"
#include "character/char_equipments.h"
#include "character/craft_resource.h"
#include "core/animation_manager.h"
#include "platform/physics/physics.h"
#include "platform/scene/random.h"

namespace av::testing {
namespace {

// Seeds the generator so that the next draw is no bonus (a value above the bonus chance).
void NoBonusOnNextDraw() {
  // Tries seeds from 1 upwards until the first draw lies above the bonus chance. The trial uses up
  // that draw, so the same seed is set again and the caller's first draw repeats the value just
  // tested.
  for (std::uint64_t seed = 1;; ++seed) {
    Random::InitState(seed);
    if (Random::value() > CharCollector::kBonusChance) {
      Random::InitState(seed);
      return;
    }
  }
}

// Base for the tests below: it loads the main scene, makes hits of a known size and puts back the
// static links that a test replaces.
class CollectorTest : public SessionTest {
 protected:
  void SetUp() override {
    SessionTest::SetUp();
    // The values are listed in the member order of savedLinks_: storage, mine, drop, pickaxe.
    savedLinks_ = {CollectorLinks::storageResourceTaken, CollectorLinks::mineCartResourceTaken,
                   CollectorLinks::dropResources, CollectorLinks::setPickaxeMining};
  }
  void TearDown() override {
    // Tests install lambdas that hold references to their local variables, which are gone by now.
    // The links are therefore restored before the base class tears the session down.
    CollectorLinks::storageResourceTaken = savedLinks_.storage;
    CollectorLinks::mineCartResourceTaken = savedLinks_.mine;
    CollectorLinks::dropResources = savedLinks_.drop;
    CollectorLinks::setPickaxeMining = savedLinks_.pickaxe;
    SessionTest::TearDown();
  }

  // The main scene with the bag-full marker carrying its controller.
  void Load() {
    LoadMain();
    col = gameplay->collector.get();
    ASSERT_NE(col, nullptr);
    ASSERT_TRUE(col->isPlayer);
    GameObject* bag = nullptr;
    for (GameObject* g : scene.FindGameObjectsWithTag("BagFull")) bag = g;
    if (!bag) {
      // The marker object is inactive: look it up below the island.
      std::vector<Transform*> open{&gameplay->world->transform()};
      // Depth-first search with an explicit stack, ending at the first object with the tag. It
      // visits children whether or not they are active.
      while (!open.empty() && !bag) {
        Transform* t = open.back();
        open.pop_back();
        if (t->gameObject().CompareTag("BagFull")) bag = &t->gameObject();
        for (Transform* c : t->children()) open.push_back(c);
      }
    }
    ASSERT_NE(bag, nullptr);
    // A controller already on the marker is kept; one is added only where it is missing, so the
    // object doesn't end up with two.
    marker = bag->GetComponent<BagController>();
    if (!marker) marker = &ComponentRegistry::Get().Add<BagController>(*bag);
    col->bagFullController = marker;
    // A known tool in hand: the basic axe.
    col->equipments->SwitchEquipment(EquipmentTypeSecondary::Axe, EquipmentTypePrimary::Hand);
    // Hit depends on this: with any other tool in hand a hit yields one piece more than the range
    // says.
    ASSERT_EQ(col->equipments->currentlyEquippedHandAxeUID, CharEquipments::BASIC_AXE_UID);
  }

  // A hit worth exactly `k` pieces with the basic axe in hand.
  void Hit(CharCollector& c, int k, ResourceType type = ResourceType::Wood) {
    // The upper end is exclusive for the basic axe, so the range from k to k + 1 leaves k as the
    // only result. For k = 5 that is Vec2(5, 6) and five pieces.
    c.collectAmountRange = Vec2(static_cast<float>(k), static_cast<float>(k + 1));
    // Must come directly before AddResource, since any draw in between would use up the prepared
    // value.
    NoBonusOnNextDraw();
    c.AddResource(*source, type);
  }
  // Has to run before Hit, which dereferences the source.
  void MakeSource(Vec3 at) {
    source = &scene.CreateObject("Source");
    source->transform().setPosition(at);
  }
  // Reads the marker's own active flag, not whether its parents are active too.
  bool MarkerShown() { return marker->gameObject().activeSelf(); }

  // A worker-like collector on a test object: a backpack and an animation-event model.
  CharCollector& Worker() {
    // Backpack and model are attached before the collector is added, and one step passes before
    // the reference is returned, so a test gets a collector that has been through a frame. The
    // spot is about 4.2 units from the player.
    GameObject& bot = scene.CreateObject("Bot");
    bot.transform().setPosition(PlayerPos() + Vec3(3, 0, 3));
    GameObject& pack = scene.CreateObject("Backpack", &bot.transform());
    pack.setTag("Backpack");
    GameObject& model = scene.CreateObject("Model", &bot.transform());
    ComponentRegistry::Get().Add<AnimationEventController>(model);
    auto& w = ComponentRegistry::Get().Add<CharCollector>(bot);
    Step();
    return w;
  }

  // The piece is always wood. The place is set before any frame runs, and callers can still change
  // the other fields before handing it to the collector.
  CraftResource& LyingPiece(ResourcePlace place, Vec3 at) {
    GameObject& o = Instantiate(*gameplay->resourcePrefabs[ResourceType::Wood], scene, at, QuatIdentity());
    auto* p = o.GetComponent<CraftResource>();
    p->place = place;
    return *p;
  }

  CharCollector* col = nullptr;
  BagController* marker = nullptr;
  GameObject* source = nullptr;

 private:
  struct {
    std::function<void(GameObject&, CraftResource&)> storage;
    std::function<void(Transform&, CraftResource&)> mine;
    std::function<void(GameObject&, CraftResourceList&, CharCollector&)> drop;
    std::function<void(GameObject&, bool)> pickaxe;
  } savedLinks_;
};

// A trigger volume tagged like a tree's or a rock's, `dx` beside the player.
GameObject& SourceTrigger(Scene& scene, const char* tag, Vec3 at) {
  // Name and tag are the same string. The tests pass the volume to the collector themselves, so no
  // physics step is needed for the contact.
  GameObject& t = scene.CreateObject(tag);
  t.setTag(tag);
  t.transform().setPosition(at);
  auto& box = ComponentRegistry::Get().Add<BoxCollider>(t);
  box.isTrigger = true;
  return t;
}

// Piece counts, with after = before + hit - destroyed. For the first row below that is 62 + 5 - 3
// = 64.
struct LimitCase {
  int before, hit, destroyed, after;
  bool marker;
};
// A separate fixture, so that the parameter applies to this test and not to the plain ones on
// CollectorTest.
class HitAtTheLimit : public CollectorTest, public ::testing::WithParamInterface<LimitCase> {};

TEST_P(HitAtTheLimit, DropsTheOldestAndShowsTheMarker) {
  const LimitCase k = GetParam();
  Load();
  MakeSource(PlayerPos() + Vec3(1, 0, 0));
  // The rows are worked out for a limit of 64; if the limit changes, they have to change too.
  ASSERT_EQ(col->maxCarry(), 64);
  if (k.before > 0) Hit(*col, k.before);
  Run(0.1 * k.before + 2.5);  // every piece has landed; the filling hit's marker has gone again
  ASSERT_EQ(static_cast<int>(col->resources.size()), k.before);
  ASSERT_FALSE(MarkerShown());
  // Weak references in list order, oldest first. They turn null when a piece is destroyed, so they
  // can be checked after the list itself has changed.
  std::vector<Weak<CraftResource>> old(col->resources.begin(), col->resources.end());
  Hit(*col, k.hit);
  // The list and the marker change within the hit, while the new pieces are still in the air; the
  // backpack's children are counted later, after the flight.
  EXPECT_EQ(static_cast<int>(col->resources.size()), k.after);
  EXPECT_EQ(MarkerShown(), k.marker);
  // Gives the destruction of dropped pieces a frame to take effect. With 62 before and 3
  // destroyed, entries 0 to 2 must then be null and 3 to 61 alive.
  Step();
  for (int i = 0; i < k.before; ++i)
    EXPECT_EQ(old[static_cast<std::size_t>(i)].get() == nullptr, i < k.destroyed) << "piece " << i;
  // The newest pieces fly onto the back and end in the first free slots.
  Run(2.0);
  GameObject* pack = col->backpack.get();
  ASSERT_NE(pack, nullptr);
  EXPECT_EQ(pack->transform().childCount(), k.after);
  EXPECT_EQ(col->ResourceCountOf(ResourceType::Wood), k.after);
  EXPECT_EQ(col->IsBackpackFull(), k.after == 64);
}

INSTANTIATE_TEST_SUITE_P(Collector, HitAtTheLimit,
                         ::testing::Values(LimitCase{62, 5, 3, 64, true},  // over: the three oldest make room
                                           LimitCase{59, 5, 0, 64, true},  // exactly full: nothing lost, marker
                                           LimitCase{10, 5, 0, 15, false},  // well below
                                           LimitCase{0, 5, 0, 5, false}));

TEST_F(CollectorTest, HitSizesFollowTheToolInHand) {
  Load();
  MakeSource(PlayerPos() + Vec3(1, 0, 0));
  // The integers drawn from this range are 2 to 5, because 6 is exclusive. The other tools add one
  // piece to the result.
  col->collectAmountRange = Vec2(2, 6);
  // Basic axe: 2 to 5; an upgraded tool or no tool: 3 to 6.
  struct Case {
    EquipmentTypeSecondary hand;
    int axeUid;
    int lo, hi;
  };
  const Case cases[] = {
      {EquipmentTypeSecondary::Axe, CharEquipments::BASIC_AXE_UID, 2, 5},
      {EquipmentTypeSecondary::Axe, 3002, 3, 6},
      {EquipmentTypeSecondary::Hat, CharEquipments::BASIC_AXE_UID, 3, 6},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.axeUid);
    // Both fields are written directly, so a row can pair a hat in hand with the basic axe's id.
    // That row shows that the id alone doesn't make it a basic axe hit.
    col->equipments->currentHand = k.hand;
    col->equipments->currentlyEquippedHandAxeUID = k.axeUid;
    // Start values outside the possible results, so the first hit replaces both.
    int lo = 100, hi = 0;
    for (int i = 0; i < 200; ++i) {
      const int before = static_cast<int>(col->resources.size());
      // The first seeding is a trial: a seed whose draw gives a bonus is skipped, as it would
      // distort the range. The second puts the draw back for the real hit. Fixed seeds make the
      // extremes found the same on each run.
      Random::InitState(1000 + i);
      if (Random::value() <= CharCollector::kBonusChance) continue;
      Random::InitState(1000 + i);
      col->AddResource(*source, ResourceType::Wood);
      const int got = static_cast<int>(col->resources.size()) - before;
      lo = std::min(lo, got), hi = std::max(hi, got);
      // The back is emptied after each hit. Otherwise it would reach its limit, old pieces would
      // be dropped and the size difference would no longer equal the hit.
      for (auto& r : col->resources)
        if (CraftResource* p = r.get()) scene.DestroyImmediate(&p->gameObject());
      // Dead weak references still count in size(), so destroying the pieces isn't enough.
      col->resources.clear();
    }
    EXPECT_EQ(lo, k.lo);
    EXPECT_EQ(hi, k.hi);
  }
}

TEST_F(CollectorTest, AWorkerGetsOnePiecePerHitAndNeverTouchesTheHudOrMarker) {
  Load();
  MakeSource(PlayerPos() + Vec3(3, 0, 4));
  CharCollector& w = Worker();
  EXPECT_EQ(w.maxCarry(), 60);
  const std::string woodText = gui->resourceTextWood->text;
  // This range would give the player ten pieces or more per hit; the worker must still get one.
  w.collectAmountRange = Vec2(10, 11);
  // Two hits more than the worker can carry: at 61 and 62 the count has to stay at 60.
  for (int i = 1; i <= 62; ++i) {
    Random::InitState(i);  // any draw, bonus or not: a worker ignores it
    w.AddResource(*source, ResourceType::Wood);
    ASSERT_EQ(static_cast<int>(w.resources.size()), std::min(i, 60)) << i;
    Step();
  }
  EXPECT_FALSE(MarkerShown());
  EXPECT_EQ(gui->resourceTextWood->text, woodText);
  EXPECT_EQ(col->resources.size(), 0u);
}

TEST_F(CollectorTest, TheMarkerStaysUntilTwoSecondsAfterTheLastTrigger) {
  Load();
  col->ShowBagFullInfo();
  EXPECT_TRUE(MarkerShown());
  Run(1.5);
  // The second call moves the end from 2.0 s to 3.5 s. The marker is therefore still up at 3.0 s
  // and gone at 3.6 s.
  col->ShowBagFullInfo();
  Run(1.5);
  EXPECT_TRUE(MarkerShown());
  Run(0.6);
  EXPECT_FALSE(MarkerShown());
}

TEST_F(CollectorTest, TheMarkerFollowsThePlayer) {
  Load();
  col->ShowBagFullInfo();
  // Lets the marker settle at the old position first, so the check below needs it to have followed
  // the move.
  Step();
  Player().transform().setPosition(PlayerPos() + Vec3(2, 0, 1));
  Step();
  const Vec3 want = PlayerPos() + BagController::Offset();
  const Vec3 got = marker->transform().position();
  EXPECT_NEAR(got.x, want.x, 1e-3f);
  EXPECT_NEAR(got.y, want.y, 1e-3f);
  EXPECT_NEAR(got.z, want.z, 1e-3f);
}

// One approach to a source: the tag, whether the player is walking on entry, the distance along z,
// and what is expected once the player stands still.
struct ReachCase {
  const char* tag;
  bool walkingIn;
  float distance;
  bool gathers;
  Animation animation;
};
class GatherReach : public CollectorTest, public ::testing::WithParamInterface<ReachCase> {};

TEST_P(GatherReach, StartsOnlyWhenStandingStillWithinReach) {
  const ReachCase k = GetParam();
  Load();
  GameObject& trig = SourceTrigger(scene, k.tag, PlayerPos() + Vec3(0, 0.8f, k.distance));
  // Set before the contact, because entering decides at once whether work starts.
  col->SetMoving(k.walkingIn);
  col->OnTriggerEnter(*trig.GetComponent<Collider>());
  if (k.walkingIn) {
    EXPECT_EQ(col->GatherSource(), nullptr) << "walking through starts nothing";
    // The volume entered while walking is remembered, so stopping inside it starts the work
    // without a second contact.
    col->SetMoving(false);
  }
  EXPECT_EQ(col->GatherSource(), k.gathers ? &trig : nullptr);
  EXPECT_EQ(col->animator->currentAnimation, k.animation);
  if (k.gathers) {
    // 1.15 base plus 0.04 for tool level 1.
    EXPECT_NEAR(col->animator->speed(), 1.19f, 1e-4f);
    // Starting to walk ends the work.
    col->SetMoving(true);
    EXPECT_EQ(col->GatherSource(), nullptr);
    EXPECT_EQ(col->animator->currentAnimation, Animation::Idle);
    EXPECT_NEAR(col->animator->speed(), 1.0f, 1e-4f);
  }
  // Leaving the volume forgets it: stopping outside starts nothing.
  col->SetMoving(true);
  // Done while walking, so that stopping afterwards would start work again if the volume were
  // still remembered.
  col->OnTriggerExit(*trig.GetComponent<Collider>());
  col->SetMoving(false);
  EXPECT_EQ(col->GatherSource(), nullptr);
}

// The stone rows put the end of the reach between 1.9 and 2.1 units. The first two tree rows
// differ only in walking, to show that both ways in lead to the same result.
INSTANTIATE_TEST_SUITE_P(Collector, GatherReach,
                         ::testing::Values(ReachCase{"TreeTrigger", false, 1.5f, true, Animation::CutWood},
                                           ReachCase{"TreeTrigger", true, 1.5f, true, Animation::CutWood},
                                           ReachCase{"TreeTrigger", false, 2.5f, false, Animation::Idle},
                                           ReachCase{"StoneTrigger", true, 1.9f, true, Animation::Mine},
                                           ReachCase{"StoneTrigger", true, 2.1f, false, Animation::Idle}));

TEST_F(CollectorTest, ASecondSourceIsIgnoredUntilTheFirstStops) {
  Load();
  GameObject& tree = SourceTrigger(scene, "TreeTrigger", PlayerPos() + Vec3(1, 0, 0));
  GameObject& rock = SourceTrigger(scene, "StoneTrigger", PlayerPos() + Vec3(-1, 0, 0));
  // StartGathering is called directly, which leaves contact and walking state out of this test.
  col->StartGathering(tree, ResourceType::Wood);
  col->StartGathering(rock, ResourceType::Stone);
  EXPECT_EQ(col->GatherSource(), &tree);
  EXPECT_EQ(col->animator->currentAnimation, Animation::CutWood);
  // Naming another source stops nothing; naming the worked one stops it.
  col->StopGathering(&rock);
  EXPECT_EQ(col->GatherSource(), &tree);
  col->StopGathering(&tree);
  // The refused rock wasn't queued: after the tree stops there is no source until the rock is
  // started again.
  EXPECT_EQ(col->GatherSource(), nullptr);
  col->StartGathering(rock, ResourceType::Stone);
  EXPECT_EQ(col->GatherSource(), &rock);
  EXPECT_EQ(col->animator->currentAnimation, Animation::Mine);
}

TEST_F(CollectorTest, GatherSpeedGrowsWithToolLevelsAndTheTemporaryBoost) {
  Load();
  GameObject& tree = SourceTrigger(scene, "TreeTrigger", PlayerPos() + Vec3(1, 0, 0));
  GameObject& rock = SourceTrigger(scene, "StoneTrigger", PlayerPos() + Vec3(-1, 0, 0));
  struct Case {
    GameObject* src;
    ResourceType type;
    int axe, pick;
    float speed;
  };
  // Speed is 1.15 + 0.04 * level, with the level of the tool that fits the source. Wood with axe 4
  // gives 1.31; stone with axe 4 and pickaxe 2 gives 1.23, so the axe doesn't count there.
  const Case cases[] = {
      {&tree, ResourceType::Wood, 1, 1, 1.19f},
      {&tree, ResourceType::Wood, 4, 1, 1.31f},
      {&rock, ResourceType::Stone, 4, 2, 1.23f},
  };
  for (const Case& k : cases) {
    col->axeLevel = k.axe, col->pickaxeLevel = k.pick;
    col->StartGathering(*k.src, k.type);
    EXPECT_NEAR(col->animator->speed(), k.speed, 1e-4f);
    // Null stops whatever is being worked. Without it the next row's start would be ignored.
    col->StopGathering(nullptr);
  }
  col->axeLevel = 1;
  col->EnhancePlayer();
  col->StartGathering(tree, ResourceType::Wood);
  // The boost multiplies the base and not the tool's share: 1.15 * 1.5 + 0.04 = 1.765, where
  // boosting the sum of 1.19 would give 1.785.
  EXPECT_NEAR(col->animator->speed(), 1.15f * 1.5f + 0.04f, 1e-4f);
  col->StopGathering(nullptr);
  // Together with the 0.2 s below, this brackets the end of the boost between 59.9 and 60.1 s.
  Run(59.9);
  EXPECT_TRUE(CharCollector::speedUpRunning());
  Run(0.2);
  EXPECT_FALSE(CharCollector::speedUpRunning());
  EXPECT_NEAR(CharCollector::baseGatherSpeed, 1.15f, 1e-6f);
}

TEST_F(CollectorTest, ASecondGiftWhileTheFirstRunsRestartsTheMinuteWithoutStacking) {
  Load();
  col->EnhancePlayer();
  // The second gift comes at 30 s and so runs until 90 s. The checks fall at 60.1 s, past the
  // first gift's end, and at 90.1 s.
  Run(30);
  col->EnhancePlayer();
  EXPECT_NEAR(CharCollector::baseGatherSpeed, 1.15f * 1.5f, 1e-5f);  // not 1.5 times 1.5
  Run(30.1);  // the first minute is over; the second gift's runs on
  EXPECT_NEAR(CharCollector::baseGatherSpeed, 1.15f * 1.5f, 1e-5f);
  Run(30);
  EXPECT_NEAR(CharCollector::baseGatherSpeed, 1.15f, 1e-6f);
  EXPECT_FALSE(CharCollector::speedUpRunning());
}

TEST_F(CollectorTest, LyingPiecesArePickedUpOnlyFromGroundStorageAndTheMine) {
  Load();
  GameObject& storage = scene.CreateObject("Storage");
  GameObject& cart = scene.CreateObject("Cart");
  // Collects which link was called and with which object. It stays empty for ground pieces and
  // refused ones.
  std::vector<std::string> told;
  CollectorLinks::storageResourceTaken = [&](GameObject& s, CraftResource&) { told.push_back("storage:" + s.name()); };
  CollectorLinks::mineCartResourceTaken = [&](Transform& t, CraftResource&) { told.push_back("cart:" + t.gameObject().name()); };
  struct Case {
    ResourcePlace place;
    bool moving;
    bool picked;
    const char* told;
  };
  const Case cases[] = {
      {ResourcePlace::Ground, false, true, ""},
      {ResourcePlace::Storage, false, true, "storage:Storage"},
      {ResourcePlace::MineStorage, false, true, "cart:Cart"},
      {ResourcePlace::SmelterStorage, false, false, ""},
      {ResourcePlace::Structure, false, false, ""},
      {ResourcePlace::Ground, true, false, ""},
  };
  // Expected load, carried over from row to row because the same player picks up all the pieces.
  int carried = 0;
  for (const Case& k : cases) {
    SCOPED_TRACE(std::string(EnumName(k.place)) + (k.moving ? " moving" : ""));
    told.clear();
    CraftResource& p = LyingPiece(k.place, PlayerPos() + Vec3(0.5f, 0, 0));
    p.isMoving = k.moving;
    // A storage is found through the piece's parent, a mine cart through ownerTransform. Both have
    // to be set before the contact, because taking the piece reports to them.
    if (k.place == ResourcePlace::Storage) p.transform().SetParent(&storage.transform(), true);
    if (k.place == ResourcePlace::MineStorage) p.ownerTransform = &cart.transform();
    // Lying pieces carry a trigger to be found by (the back's pieces have none).
    auto* c = &ComponentRegistry::Get().Add<BoxCollider>(p.gameObject());
    c->isTrigger = true;
    col->OnTriggerEnter(*c);
    if (k.picked) ++carried;
    EXPECT_EQ(static_cast<int>(col->resources.size()), carried);
    EXPECT_EQ(p.place == ResourcePlace::Backpack, k.picked);
    EXPECT_EQ(told.empty() ? std::string() : told.front(), k.told);
    // A refused piece is not remembered, so it can be taken once it becomes pickable.
    if (!k.picked) {
      EXPECT_NE(col->activeTriggerObject.get(), &c->gameObject());
    }
  }
  // Pieces are on the list at once but become children of the backpack only after their flight.
  Run(1.5);
  EXPECT_EQ(col->backpack->transform().childCount(), carried);
}

// The piece's own volume, through the physics world: on while it lies about, off from the moment
// it is taken, so a carried stack never touches anything.
TEST_F(CollectorTest, TheLyingPiecesVolumeMeetsThePlayerAndGoesOffOnceTaken) {
  Load();
  CraftResource& p = LyingPiece(ResourcePlace::Ground, PlayerPos() + Vec3(4, 0.5f, 0));
  // The step comes before pickupVolume is read, to give the new piece a frame of its own.
  Step();
  Collider* volume = p.pickupVolume.get();
  ASSERT_NE(volume, nullptr) << "the piece template carries its volume";
  EXPECT_TRUE(volume->enabled());
  Run(0.2);
  EXPECT_TRUE(col->resources.empty()) << "out of reach";
  // Close enough for the bodies to overlap. Nothing calls the collector here; the physics step has
  // to report the contact.
  p.transform().setPosition(PlayerPos() + Vec3(0.3f, 0.5f, 0));
  Run(0.2);
  ASSERT_EQ(col->resources.size(), 1u) << "touched by the player's body";
  EXPECT_FALSE(volume->enabled()) << "in flight";
  Run(1.5);
  EXPECT_EQ(p.place, ResourcePlace::Backpack);
  EXPECT_FALSE(p.isMoving);
  EXPECT_FALSE(volume->enabled()) << "on the back";
  // Changing the place is enough: the piece brings its volume in line with it on the next frame.
  p.place = ResourcePlace::Storage;
  Step();
  EXPECT_TRUE(volume->enabled()) << "in storage again";
}

TEST_F(CollectorTest, AFullBackRefusesPickupsWithTheMarker) {
  Load();
  MakeSource(PlayerPos() + Vec3(1, 0, 0));
  Hit(*col, 64);
  // The hit that filled the back showed the marker itself. It has to be gone first, or the last
  // check couldn't tell that the refusal showed it.
  Run(2.5);
  ASSERT_FALSE(MarkerShown());
  CraftResource& p = LyingPiece(ResourcePlace::Ground, PlayerPos() + Vec3(0.5f, 0, 0));
  col->CollectResource(p);
  EXPECT_EQ(col->resources.size(), 64u);
  EXPECT_EQ(p.place, ResourcePlace::Ground);
  EXPECT_TRUE(MarkerShown());
}

TEST_F(CollectorTest, TheStackIsLaidInColumnsOfSixteen) {
  Load();
  MakeSource(PlayerPos() + Vec3(1, 0, 0));
  // Forty pieces make two full columns of 16 and one of 8, so the slots below cover column ends,
  // starts and the last piece.
  Hit(*col, 40);
  Run(6.0);
  Transform& pack = col->backpack->transform();
  ASSERT_EQ(pack.childCount(), 40);
  const int slots[] = {0, 15, 16, 33, 39};
  for (int j : slots) {
    const Vec3 p = pack.GetChild(j)->localPosition();
    EXPECT_NEAR(p.x, 0, 1e-4f) << j;
    // Slot 33 is the second piece of the third column: 33 % 16 = 1 gives y 0.15, and 33 / 16 = 2
    // gives z -0.30.
    EXPECT_NEAR(p.y, (j % 16) * 0.15f, 1e-4f) << j;
    EXPECT_NEAR(p.z, (j / 16) * -0.15f, 1e-4f) << j;
  }
}

TEST_F(CollectorTest, ACoinIsCountedSavedAndShrinksAway) {
  Load();
  const int before = col->coin;
  GameObject& coin = scene.CreateObject("Coin");
  // Still usable after the coin is destroyed, unlike the plain reference above.
  Weak<GameObject> ref(&coin);
  col->GainCoin(coin);
  // The count and the saved value change within the call; the coin object goes later, within 0.4
  // s.
  EXPECT_EQ(col->coin, before + 1);
  EXPECT_EQ(PlayerPreferences::GetCoins(), before + 1);
  Run(0.4);
  EXPECT_EQ(ref.get(), nullptr);
  EXPECT_EQ(gui->resourceTextCoin->text.find(std::to_string(before + 1)) != std::string::npos, true)
      << gui->resourceTextCoin->text;
}

TEST_F(CollectorTest, TheDumpReportsCoinsLoadAndWork) {
  Load();
  MakeSource(PlayerPos() + Vec3(1, 0, 0));
  // The dump is taken without running a frame, so the seven pieces count while still in flight.
  // Wood must be listed with 0 and not left out.
  Hit(*col, 7, ResourceType::Stone);
  GameObject& tree = SourceTrigger(scene, "TreeTrigger", PlayerPos() + Vec3(1, 0, 0));
  col->StartGathering(tree, ResourceType::Wood);
  nlohmann::json out;
  DumpCollector(scene, out);
  EXPECT_EQ(out["coins"], col->coin);
  EXPECT_EQ(out["backpack"]["Stone"], 7);
  EXPECT_EQ(out["backpack"]["Wood"], 0);
  EXPECT_EQ(out["maxCarry"], 64);
  EXPECT_EQ(out["bagFull"], false);
  EXPECT_EQ(out["gathering"]["source"], "TreeTrigger");
  EXPECT_EQ(out["gathering"]["animation"], "CutWood");
  EXPECT_NEAR(out["gathering"]["speed"].get<float>(), 1.19f, 1e-4f);
}

TEST_F(CollectorTest, ADropZoneTakesTheLandedPiecesAndTheStackCloses) {
  Load();
  MakeSource(PlayerPos() + Vec3(1, 0, 0));
  Hit(*col, 6);
  Run(2.0);
  Hit(*col, 4, ResourceType::Stone);  // still flying when the zone is touched
  GameObject& zone = SourceTrigger(scene, "DropZone", PlayerPos());
  // The zone keeps what has landed and leaves the flying pieces on the list.
  int calls = 0;
  // Stands in for the zone's own handling. Returning true takes the entry off the list; dead
  // references and flying pieces stay. Destroy is deferred, so the objects outlive this pass over
  // the list.
  CollectorLinks::dropResources = [&](GameObject& z, CraftResourceList& list, CharCollector& c) {
    ++calls;
    EXPECT_EQ(&z, &zone);
    EXPECT_EQ(&c, col);
    std::erase_if(list, [&](const Weak<CraftResource>& r) {
      CraftResource* p = r.get();
      if (!p || p->isMoving) return false;
      z.scene().Destroy(&p->gameObject());
      return true;
    });
  };
  col->OnTriggerEnter(*zone.GetComponent<Collider>());
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(col->ResourceCountOf(ResourceType::Wood), 0);
  EXPECT_EQ(col->ResourceCountOf(ResourceType::Stone), 4);
  // Touching the same zone again without leaving it does nothing.
  col->OnTriggerEnter(*zone.GetComponent<Collider>());
  EXPECT_EQ(calls, 1);
  // The stones set off with six wood pieces below them. Once landed they must fill the lowest
  // slots, at 0, 0.15, 0.30 and 0.45.
  Run(1.5);
  Transform& pack = col->backpack->transform();
  ASSERT_EQ(pack.childCount(), 4);
  for (int j = 0; j < 4; ++j) EXPECT_NEAR(pack.GetChild(j)->localPosition().y, j * 0.15f, 1e-4f) << j;
}

TEST_F(CollectorTest, APickupWithARealPieceIsReplacedByIt) {
  Load();
  GameObject& pickup = scene.CreateObject("Pickup");
  pickup.setTag("CraftResource");
  pickup.transform().setPosition(PlayerPos() + Vec3(0.5f, 0, 0));
  auto& piece = ComponentRegistry::Get().Add<CraftResource>(pickup);
  // The piece that should end up on the back. It is stone, so the type check below shows that it
  // came from this template.
  piece.realResourcePrefab = AssetRef<Template>{"Prefabs/Resources/StoneCollected",
                                                gameplay->resourcePrefabs[ResourceType::Stone]};
  auto& box = ComponentRegistry::Get().Add<BoxCollider>(pickup);
  box.isTrigger = true;
  Weak<GameObject> ref(&pickup);
  col->OnTriggerEnter(box);
  // Lets the destruction of the touched pickup take effect before the weak reference is read.
  Step();
  EXPECT_EQ(ref.get(), nullptr);
  ASSERT_EQ(col->resources.size(), 1u);
  EXPECT_EQ(col->resources[0]->type, ResourceType::Stone);
  EXPECT_NE(&col->resources[0]->gameObject(), &pickup);
}

TEST_F(CollectorTest, StoppingBeforeThePickaxeIsArmedCancelsTheArming) {
  Load();
  std::vector<bool> mining;
  CollectorLinks::setPickaxeMining = [&](GameObject&, bool m) { mining.push_back(m); };
  GameObject& rock = SourceTrigger(scene, "StoneTrigger", PlayerPos() + Vec3(1, 0, 0));
  col->StartGathering(rock, ResourceType::Stone);
  // Short enough to stop before the pickaxe is armed, which happens somewhere between 0.1 and 0.5
  // s after the start.
  Run(0.1);
  col->StopGathering(nullptr);
  Run(0.5);
  // Stopping reports false at once. A delayed true after it would mean that the arming had
  // survived the stop.
  EXPECT_EQ(mining, std::vector<bool>({false}));
  mining.clear();
  col->StartGathering(rock, ResourceType::Stone);
  Run(0.5);
  EXPECT_EQ(mining, std::vector<bool>({true}));
  EXPECT_EQ(col->equipments->currentHand, EquipmentTypeSecondary::PickAxe);
}

TEST_F(CollectorTest, TouchingATrapPutsThePlayerBackOnce) {
  Load();
  const Vec3 spawn = gameplay->playerSpawnPoint();
  GameObject& trap = scene.CreateObject("Spikes");
  trap.setTag("Trap");
  // Built by hand with just the object filled in, so no real contact with the trap is needed.
  Collision hit;
  hit.gameObject = &trap;
  Player().transform().setPosition(spawn + Vec3(4, 0, 0));
  col->OnCollisionEnter(hit);
  Run(0.4);
  EXPECT_NEAR(PlayerPos().x, spawn.x, 0.05f);
  // The same contact again, before it ends, is ignored; after it ends it counts again.
  Player().transform().setPosition(spawn + Vec3(4, 0, 0));
  // No exit has been reported since the first contact, so this one is a repeat and the player
  // stays 4 units away.
  col->OnCollisionEnter(hit);
  Run(0.4);
  EXPECT_NEAR(PlayerPos().x, spawn.x + 4, 0.05f);
  // Ending the contact makes the trap count again on the next touch.
  col->OnCollisionExit(hit);
  col->OnCollisionEnter(hit);
  Run(0.4);
  EXPECT_NEAR(PlayerPos().x, spawn.x, 0.05f);
}

TEST_F(CollectorTest, TheBoostEndsOnTimeEvenWhenThePlayerIsGone) {
  Load();
  col->EnhancePlayer();
  EXPECT_NEAR(CharCollector::baseGatherSpeed, 1.15f * 1.5f, 1e-5f);
  // The session ends with the boost still running. The speed is static and outlives the player, so
  // its end can't depend on the player's object.
  gameplay->EndSession();
  Run(60.1);
  EXPECT_NEAR(CharCollector::baseGatherSpeed, 1.15f, 1e-6f);
}

}  // namespace
}  // namespace av::testing
