// Mounts on the real main scene (island 1): a mount bought from the real pad and model templates is
// ridden by bumping into it and moves at its own speed, puts the player down beside a tree, at a
// finished farm or ship and on another mount, rests its contacts after every change of rider, keeps
// a flying mount's height, follows once it has been ridden, works for the player only while ridden,
// and strikes its hooves with sounds and footprints.
#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "../session/session_fixture.h"
#include "character/char_collector.h"
#include "character/char_interactor.h"
#include "character/mount.h"
#include "construction/interaction_zone.h"
#include "construction/structure_controller.h"
#include "core/world_manager.h"
#include "platform/physics/physics.h"
#include "platform/sdk/publisher.h"
#include "services/audio_manager.h"
#include "services/transform_extensions.h"

namespace av::testing {
namespace {

constexpr double kFrame = 1.0 / 60.0;

// Horizontal distance only. Height is left out because the rider sits above the mount's origin and
// a mount may be off the ground.
float Flat(Vec3 a, Vec3 b) { return std::hypot(a.x - b.x, a.z - b.z); }

// Each test calls Load first, then Buy, then Ride or a bump. The two pointers below are null until
// Load has filled them.
class MountTest : public SessionTest {
 protected:
  // A failed ASSERT in here leaves only this helper, not the test that called it, so the test
  // would go on with whatever had been set up by then.
  void Load() {
    LoadMain();
    gameplay->StartGame();
    // Haptics are switched on because the mounting test counts the taps that reach the publisher.
    gameplay->isHapticActive = true;
    Run(0.1);
    ASSERT_EQ(gameplay->state, SceneState::InGame);
    collector = gameplay->collector.get();
    interactor = Player().GetComponent<CharInteractor>();
    ASSERT_NE(collector, nullptr);
    ASSERT_NE(interactor, nullptr);
  }

  // A mount as the island's stable sells it: the real pad with the model in it, bought at `at`.
  Mount& Buy(const std::string& model, Vec3 at, float speed = 6, bool canFly = false, int uid = 361) {
    auto pad = Assets::Get().Load<Template>("Prefabs/Pads/MountPad");
    auto look = Assets::Get().Load<Template>("Prefabs/Mounts/" + model);
    // A function that returns a value cannot use ASSERT, so a missing template is reported here
    // and then dereferenced just below.
    EXPECT_TRUE(pad && look);
    GameObject& p = Instantiate(*pad, scene, &gameplay->world->transform());
    p.transform().setPosition(at);
    auto* zone = p.GetComponent<InteractionZone>();
    Mount* m = p.GetComponentInChildren<Mount>(true);
    EXPECT_TRUE(zone && m);
    // Pad and mount must carry the same uid. The state dump later identifies the mount by it.
    zone->uid = m->uid = uid;
    m->name = model;
    m->speed = speed;
    m->canFly = canFly;
    GameObject& shape = Instantiate(*look, scene, &m->transform());
    shape.transform().setLocalScale(Vec3(0.465f));
    zone->CompletePurchase(true);
    // Places the mount itself at `at`, whatever offset it has inside the pad, so tests can reckon
    // distances from the position they passed in.
    m->transform().setPosition(at);
    m->transform().setRotation(Euler(0, 90, 0));
    Run(0.2);  // started and grown to full size
    return *m;
  }

  // Looks the seat up by tag because it belongs to the model and not to the mount component. The
  // player is parented to this transform while riding.
  Transform& SeatOf(Mount& m) {
    GameObject* seat = TransformExtensions::FindObjectWithTag(m.transform(), "Saddle");
    EXPECT_NE(seat, nullptr);
    return seat->transform();
  }

  // Mounts directly, without a bump, so the player may stand anywhere beforehand. The wait
  // outlasts the rest of the contacts that follows mounting; without it the mount would still
  // ignore collisions when the test goes on.
  void Ride(Mount& m) {
    Movement().Mount(SeatOf(m), m);
    Run(0.7);  // seated, contacts back
  }

  // A finger held down and dragged sideways (heading about 90 to the right, 270 to the left), kept
  // for `seconds`.
  void Drag(double seconds, bool right = true) {
    // The finger stays down when this returns, so the player keeps moving in later steps until the
    // test calls Release.
    Press(360, 640);
    MoveTo(right ? 460 : 260, 641);
    Run(seconds);
  }

  // Counts over everything played so far, including sounds from loading and buying, so tests
  // compare the counts before and after an action.
  int Played(const std::string& name) {
    int n = 0;
    for (auto& p : RootManager::audioManager->played()) n += p.name == name;
    return n;
  }

  CharCollector* collector = nullptr;
  CharInteractor* interactor = nullptr;
};

// ---- getting on

class RidingSpeed : public MountTest, public ::testing::WithParamInterface<float> {};

// Goes through the real contact path, walking into the mount, and not through Ride. Checks are
// made at three moments: the step of mounting, after the cool-down, and after a second of riding.
TEST_P(RidingSpeed, BumpingIntoTheMountSeatsThePlayerWhoThenMovesAtTheMountsSpeed) {
  Load();
  const float speed = GetParam();
  const Vec3 start = PlayerPos();
  // Placed 2.2 units along +x, the direction in which a drag to the right walks.
  Mount& horse = Buy("Horse", start + Vec3(2.2f, 0, 0.3f), speed);
  EXPECT_FALSE(horse.isActivePlayerMount) << "bought, not yet the player's";
  const auto soundsBefore = Played("Mounted");
  const std::size_t tapsBefore = GamePublisher()->haptics.taps().size();
  // Walk into it.
  Press(360, 640);
  MoveTo(460, 641);
  // Stops at the very step that mounts, so the checks below see the state before the contacts come
  // back. The limit of 120 steps keeps a missed contact from looping forever.
  for (int i = 0; i < 120 && !Movement().isMounted; ++i) Step();
  ASSERT_TRUE(Movement().isMounted);
  EXPECT_EQ(Movement().activeMount.get(), &horse);
  EXPECT_EQ(Movement().activeMountObject.get(), &horse.gameObject());
  EXPECT_TRUE(horse.isActivePlayerMount);
  EXPECT_FALSE(horse.canDetectCollisions) << "contacts rest right after mounting";
  // Parenting to the seat is what carries the rider along with the mount.
  EXPECT_EQ(Player().transform().parent(), &SeatOf(horse));
  EXPECT_EQ(Played("Mounted"), soundsBefore + 1);
  EXPECT_EQ(GamePublisher()->haptics.taps().size(), tapsBefore + 1);
  EXPECT_FLOAT_EQ(Movement().mountSpeed, speed);
  Release();
  // Long enough for the seating to finish and for the mount's contacts to return, both checked
  // below.
  Run(0.65);
  EXPECT_EQ(Player().GetComponent<Rigidbody>(), nullptr) << "the rider's own body is gone";
  auto* cap = Player().GetComponent<CapsuleCollider>();
  EXPECT_FLOAT_EQ(cap->height, 2.2f);
  EXPECT_FLOAT_EQ(cap->center.y, 0.3f);
  // The player is a child of the seat by now, so the local position is the offset from the saddle
  // itself.
  EXPECT_NEAR(glm::length(Player().transform().localPosition() - CharMovement::kSaddleOffset), 0, 1e-3f);
  EXPECT_TRUE(horse.canDetectCollisions);
  EXPECT_FALSE(horse.animator->GetBool("Running"));
  // A second of riding (back the way it came, where the ground is open) covers the mount's speed,
  // not the walking speed.
  const Vec3 from = horse.transform().position();
  Drag(1.0, false);
  EXPECT_TRUE(horse.animator->GetBool("Running"));
  const float covered = Flat(horse.transform().position(), from);
  // At speed 6 the distance must lie between 5.4 and 6.3, at speed 9 between 8.1 and 9.45. The
  // ranges do not overlap, so a fixed riding speed cannot pass both cases.
  EXPECT_GT(covered, 0.9f * speed);
  EXPECT_LT(covered, 1.05f * speed);
  EXPECT_NEAR(Flat(PlayerPos(), horse.transform().position()), 0, 0.5f) << "the rider goes with it";
  Release();
  Run(0.1);
  EXPECT_FALSE(horse.animator->GetBool("Running"));
  EXPECT_TRUE(Movement().isMounted);
}

INSTANTIATE_TEST_SUITE_P(Mounts, RidingSpeed, ::testing::Values(6.0f, 9.0f),
                         [](const auto& info) { return "Speed" + std::to_string(static_cast<int>(info.param)); });

TEST_F(MountTest, MountingTwiceOrDismountingOnFootChangesNothing) {
  Load();
  Mount& a = Buy("Horse", PlayerPos() + Vec3(3, 0, 3), 6, false, 361);
  Mount& b = Buy("Nightmare", PlayerPos() + Vec3(3, 0, -3), 7, false, 362);
  // A dismount on foot must return early: the player keeps its body and gets no riding state.
  Movement().Dismount(std::nullopt);
  EXPECT_FALSE(Movement().isMounted);
  EXPECT_NE(Player().GetComponent<Rigidbody>(), nullptr);
  Ride(a);
  // A second Mount call is ignored while riding. The speeds differ, 6 against 7, so a partial
  // switch would show in mountSpeed even if the active mount stayed the same.
  Movement().Mount(SeatOf(b), b);
  EXPECT_EQ(Movement().activeMount.get(), &a);
  EXPECT_FLOAT_EQ(Movement().mountSpeed, 6);
  EXPECT_FALSE(b.isActivePlayerMount);
}

// ---- getting off

TEST_F(MountTest, StoppingBesideATreeDismountsAndTheMountStepsAsideTowardsPlusXMinusZ) {
  Load();
  GameObject* tree = nullptr;
  float best = std::numeric_limits<float>::max();
  // Picks the tree trigger nearest to the player by horizontal distance, so the test does not
  // depend on one particular tree of the island.
  for (GameObject* t : scene.FindGameObjectsWithTag("TreeTrigger"))
    if (float d = Flat(t->transform().position(), PlayerPos()); d < best) best = d, tree = t;
  ASSERT_NE(tree, nullptr);
  // Ride into the tree's volume from its west side.
  Mount& horse = Buy("Horse", tree->transform().position() + Vec3(-3.2f, 0, 0));
  // Seats the player on the horse beside the tree without walking there. The drag to the right
  // then rides along +x into the tree's volume.
  Ride(horse);
  Press(360, 640);
  MoveTo(460, 641);
  // Waits for the mount to record the tree. Standing in the volume is not enough to dismount; the
  // stop after Release is what triggers it.
  for (int i = 0; i < 120 && !horse.activeCraftResource.first; ++i) Step();
  ASSERT_EQ(horse.activeCraftResource.first.get(), tree) << "the ridden mount records the tree it stands in";
  EXPECT_EQ(horse.activeCraftResource.second, ResourceType::Wood);
  EXPECT_TRUE(Movement().isMounted) << "riding on through it keeps the player up";
  Release();
  Step();
  // Taken after a single step, so it marks where the mount stopped and serves as the origin for
  // measuring its step aside.
  const Vec3 stopped = horse.transform().position();
  ASSERT_FALSE(Movement().isMounted);
  EXPECT_EQ(Player().transform().parent(), nullptr);
  // The tree passes from the mount to the collector on dismounting. Without this hand-over the
  // player would stand in the volume with no resource recorded, having entered it as a rider.
  EXPECT_EQ(collector->activeCraftResource.first.get(), tree);
  EXPECT_EQ(horse.activeCraftResource.first.get(), nullptr);
  EXPECT_FALSE(horse.canDetectCollisions);
  EXPECT_TRUE(horse.isActivePlayerMount) << "still the player's mount";
  auto* body = Player().GetComponent<Rigidbody>();
  // Mounting removed the player's Rigidbody, so dismounting has to create one and set it up again,
  // since a new body does not inherit the old settings.
  ASSERT_NE(body, nullptr) << "a new body of its own";
  EXPECT_FALSE(body->useGravity);
  EXPECT_EQ(body->constraints, RigidbodyConstraints::FreezeRotation);
  EXPECT_EQ(body->interpolation, RigidbodyInterpolation::Interpolate);
  auto* cap = Player().GetComponent<CapsuleCollider>();
  // The capsule returns from its riding shape, height 2.2 and centre 0.3, to the one for walking.
  EXPECT_FLOAT_EQ(cap->height, 1.6f);
  EXPECT_FLOAT_EQ(cap->center.y, 0.8f);
  // The mount left behind is frozen on all axes, so the player cannot push it around.
  EXPECT_EQ(horse.GetComponent<Rigidbody>()->constraints, RigidbodyConstraints::FreezeAll);
  Run(0.65);  // stepped aside in half a second; contacts back after the cool-down
  const Vec3 moved = horse.transform().position() - stopped;
  // Each axis moves between 0.8 and 1.2 units, with 0.05 of tolerance. The z checks negate the
  // movement because the step goes towards -z.
  EXPECT_GE(moved.x, 0.8f - 0.05f);
  EXPECT_LE(moved.x, 1.2f + 0.05f);
  EXPECT_GE(-moved.z, 0.8f - 0.05f);
  EXPECT_LE(-moved.z, 1.2f + 0.05f);
  EXPECT_TRUE(horse.canDetectCollisions);
  // The player stands and, at its next stop, chops the tree.
  collector->SetMoving(true);
  collector->SetMoving(false);
  EXPECT_EQ(collector->GatherSource(), tree);
}

// `finished` decides whether the site holds 4 or 3 of its 4 wood; `dismounts` is the outcome
// expected for that type and state.
struct SiteCase {
  const char* name;
  StructureType type;
  bool finished;
  bool dismounts;
};

class RidingIntoASite : public MountTest, public ::testing::WithParamInterface<SiteCase> {};

// Both conditions matter: an unfinished farm and a finished storage each fail one of them, and the
// player must stay mounted.
TEST_P(RidingIntoASite, AFinishedFarmOrShipSendsTheMountToItsSpawnPoint) {
  Load();
  const SiteCase& k = GetParam();
  Mount& horse = Buy("Horse", PlayerPos() + Vec3(3, 0, 3));
  Ride(horse);
  GameObject& root = scene.CreateObject("Site", &gameplay->world->transform());
  root.transform().setPosition(PlayerPos() + Vec3(1, 0, 0));
  GameObject& spawn = scene.CreateObject("SpawnPoint", &root.transform());
  spawn.transform().setLocalPosition(Vec3(1, 0, -1.5f));  // within the follow distance
  GameObject& volume = scene.CreateObject("Blocks", &root.transform());
  volume.setTag("Structure");
  auto& box = volume.AddComponent<BoxCollider>();
  box.isTrigger = true;
  // The spawn point is created before this controller, which has already found it by the assertion
  // below, with no step run in between.
  auto& site = volume.AddComponent<StructureController>();
  site.type = k.type;
  site.requiredWood = 4;
  site.curWood = k.finished ? 4 : 3;
  ASSERT_EQ(site.spawnPointObject.get(), &spawn);
  // Reports the contact directly, so the result does not depend on steering the mount into the
  // box.
  horse.OnTriggerEnter(box);
  EXPECT_EQ(Movement().isMounted, !k.dismounts);
  Run(0.55);
  // The spawn point lies at (2, -1.5) from the player, about 2.5 units away. A mount that was sent
  // there has arrived after half a second; one that was not is still more than 1 unit off.
  if (k.dismounts) EXPECT_NEAR(Flat(horse.transform().position(), spawn.transform().position()), 0, 1e-3f);
  else EXPECT_GT(Flat(horse.transform().position(), spawn.transform().position()), 1);
}

INSTANTIATE_TEST_SUITE_P(Mounts, RidingIntoASite,
                         ::testing::Values(SiteCase{"FinishedFarm", StructureType::Farm, true, true},
                                           SiteCase{"FinishedShip", StructureType::Ship, true, true},
                                           SiteCase{"UnfinishedFarm", StructureType::Farm, false, false},
                                           SiteCase{"FinishedStorage", StructureType::Storage, true, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// Brackets the cool-down: a bump 0.45 s after the dismount is ignored, and one at 0.65 s mounts
// again. Changing the cool-down beyond this range breaks the test.
TEST_F(MountTest, BumpsWithinTheCoolDownAfterADismountDoNotRemount) {
  Load();
  Mount& horse = Buy("Horse", PlayerPos() + Vec3(3, 0, 3));
  Ride(horse);
  Movement().Dismount(std::nullopt);
  Collision bump;
  bump.gameObject = &horse.gameObject();
  for (double wait : {0.2, 0.25}) {  // 0.2 s and 0.45 s after getting off
    Run(wait);
    interactor->OnCollisionEnter(bump);
    // Each contact is ended before the next begins, so every bump is reported as a fresh one.
    interactor->OnCollisionExit(bump);
    EXPECT_FALSE(Movement().isMounted) << "bumped " << Now() << " s";
  }
  Run(0.2);  // past the cool-down
  interactor->OnCollisionEnter(bump);
  EXPECT_TRUE(Movement().isMounted);
}

// ---- changing mounts

class ChangingMounts : public MountTest, public ::testing::WithParamInterface<bool> {};

// Riding into another mount takes two stages: the dismount happens inside the contact call, and
// the new mounting follows within the next two steps.
TEST_P(ChangingMounts, RidingIntoAnotherMountMountsItUnlessItIsCoolingDown) {
  Load();
  const bool otherReady = GetParam();
  Mount& a = Buy("Horse", PlayerPos() + Vec3(3, 0, 3), 6, false, 361);
  Mount& b = Buy("Nightmare", PlayerPos() + Vec3(3, 0, -3), 7, false, 362);
  Ride(a);
  // Puts the other mount into the state of a cool-down by hand, without having to ride it first.
  if (!otherReady) b.canDetectCollisions = false;
  Collision touch;
  touch.gameObject = &b.gameObject();
  // The contact is reported to the ridden mount and not to the player's interactor, since the
  // mount has the body while riding.
  a.OnCollisionEnter(touch);
  EXPECT_FALSE(Movement().isMounted) << "off the first at once";
  Step();
  Step();
  if (otherReady) {
    EXPECT_TRUE(Movement().isMounted);
    EXPECT_EQ(Movement().activeMount.get(), &b);
    EXPECT_FLOAT_EQ(Movement().mountSpeed, 7);
    EXPECT_TRUE(b.isActivePlayerMount);
    EXPECT_FALSE(a.isActivePlayerMount) << "only the ridden one is the player's";
  } else {
    EXPECT_FALSE(Movement().isMounted);
    // With no new mounting, the first mount remains the player's although nobody rides it.
    EXPECT_TRUE(a.isActivePlayerMount);
  }
}

INSTANTIATE_TEST_SUITE_P(Mounts, ChangingMounts, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "OtherReady" : "OtherCoolingDown"; });

// ---- height

class HeldHeight : public MountTest, public ::testing::WithParamInterface<bool> {};

TEST_P(HeldHeight, AFlyingMountKeepsItsHeightWhileRiddenAWalkingOneComesDown) {
  Load();
  const bool flies = GetParam();
  Mount& m = Buy(flies ? "Dragon" : "Horse", PlayerPos() + Vec3(2, 0, 3), 7, flies);
  // Lifts the mount 1.5 units after the purchase. The height is read back afterwards, so it
  // includes the ground level there.
  m.transform().setPosition(m.transform().position() + Vec3(0, 1.5f, 0));
  const float height = m.transform().position().y;
  Ride(m);
  // The held height rests on this constraint: a flying mount has its y position frozen while
  // ridden, a walking one does not.
  EXPECT_EQ(HasFlag(m.GetComponent<Rigidbody>()->constraints, RigidbodyConstraints::FreezePositionY), flies);
  Drag(0.8);
  if (flies) EXPECT_NEAR(m.transform().position().y, height, 1e-3f);
  else EXPECT_LT(m.transform().position().y, height - 1.0f);
  Release();
}

INSTANTIATE_TEST_SUITE_P(Mounts, HeldHeight, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Flying" : "Walking"; });

// ---- following

TEST_F(MountTest, OnlyTheRiddenMountFollowsAndItClosesHalfTheGapAtATime) {
  Load();
  ASSERT_TRUE(Movement().shouldMountFollow) << "the player's mount follows on foot";
  Mount& ridden = Buy("Horse", PlayerPos() + Vec3(2, 0, 3), 6, false, 361);
  Mount& waiting = Buy("Nightmare", PlayerPos() + Vec3(2, 0, -3), 7, false, 362);
  // One ride and a dismount are what turn this mount into the follower. The other is bought the
  // same way but never ridden.
  Ride(ridden);
  Movement().Dismount(std::nullopt);
  // Lets the mount finish its half-second step aside, so the position taken below is where it
  // rests.
  Run(0.6);
  const Vec3 waitingAt = waiting.transform().position();
  // Walk away along -x (the mount stepped aside to +x) beyond the follow distance.
  const Vec3 before = ridden.transform().position();
  Drag(1.4, false);
  Release();
  const Vec3 player = PlayerPos();
  // Precondition for the rest: within the follow distance the mount has no reason to move, and the
  // checks below would prove nothing.
  ASSERT_GT(Flat(player, before), ridden.followDist);
  Run(0.05);
  EXPECT_LT(Flat(ridden.transform().position(), PlayerPos()), Flat(before, PlayerPos())) << "it walks after the player";
  // Time for several approaches. The final gap must lie between 0.5 and followDist: near enough to
  // count as caught up, but not on top of the player.
  Run(3.0);
  const float gap = Flat(ridden.transform().position(), PlayerPos());
  EXPECT_LT(gap, ridden.followDist) << "caught up";
  EXPECT_GT(gap, 0.5f) << "and stood short of the player";
  EXPECT_FALSE(ridden.animator->GetBool("Running"));
  EXPECT_NEAR(Flat(waiting.transform().position(), waitingAt), 0, 1e-3f) << "never ridden: it stays";
}

// ---- the ridden mount's contacts

TEST_F(MountTest, OnlyTheRiddenMountTakesCoinsAndACoinCountsOnceWhateverReportsIt) {
  Load();
  Mount& horse = Buy("Horse", PlayerPos() + Vec3(3, 0, 3));
  auto coinAt = [&](Vec3 at) -> Collider& {
    GameObject& c = scene.CreateObject("Coin", &gameplay->world->transform());
    c.setTag("Coin");
    c.transform().setPosition(at);
    auto& box = c.AddComponent<BoxCollider>();
    box.isTrigger = true;
    return box;
  };
  const int coins = collector->coin;
  // The coins lie 5 units off on both axes, about 7.1 from the player, so the reports come from
  // the direct calls here and not from the physics.
  Collider& first = coinAt(PlayerPos() + Vec3(-5, 0, 5));
  horse.OnTriggerEnter(first);
  EXPECT_EQ(collector->coin, coins) << "a mount that is not ridden takes nothing";
  Ride(horse);
  Collider& second = coinAt(PlayerPos() + Vec3(-5, 0, -5));
  // The rider's own volumes and the mount's both report the coin.
  interactor->OnTriggerEnter(second);
  // The second report of the same coin must add nothing, whichever side reported it first.
  horse.OnTriggerEnter(second);
  EXPECT_EQ(collector->coin, coins + 1);
  // The mount still records the coin as its latest trigger, although the interactor had already
  // collected it.
  EXPECT_EQ(horse.activeTriggerObject.get(), &second.gameObject());
}

// ---- hooves

struct HoofCase {
  // The stride event's integer parameter; 1 to 4 select front left, front right, back left and
  // back right.
  int event;
  const char* sound;
  const char* hoof;  // the hoof object's name in the model
};

class Hooves : public MountTest, public ::testing::WithParamInterface<HoofCase> {};

TEST_P(Hooves, EachStrideEventPlaysItsSideAndLeavesAPrintUnderItsHoof) {
  Load();
  const HoofCase& k = GetParam();
  Mount& horse = Buy("Horse", PlayerPos() + Vec3(3, 0, 3));
  auto* hooves = horse.gameObject().GetComponentInChildren<MountEventController>();
  ASSERT_NE(hooves, nullptr);
  GameObject* hoof = nullptr;
  // Finds the hoof through the controller's own references and not by a search in the model, so a
  // reference wired to the wrong hoof shows up in the print check.
  for (auto* f : {&hooves->fFL, &hooves->fFR, &hooves->fBL, &hooves->fBR})
    if (f->get() && f->get()->name() == k.hoof) hoof = f->get();
  ASSERT_NE(hoof, nullptr) << k.hoof;
  // Counts live prints within 1e-3 of the hoof. Destroyed objects can still be in the scene's
  // list, so they are skipped.
  auto prints = [&] {
    int n = 0;
    for (auto& o : scene.objects())
      if (!o->destroyed() && o->name() == "fPrefab" && Flat(o->transform().position(), hoof->transform().position()) < 1e-3f)
        ++n;
    return n;
  };
  const int left = Played("LeftF"), right = Played("RightF");
  AnimationEvent e;
  e.functionName = "HorseRun";
  e.intParameter = k.event;
  hooves->OnAnimationEvent(e);
  // Both sounds are compared on every case: the right side must rise by exactly 1 and the other by
  // 0, so playing both would fail.
  EXPECT_EQ(Played("LeftF") - left, std::string(k.sound) == "LeftF" ? 1 : 0);
  EXPECT_EQ(Played("RightF") - right, std::string(k.sound) == "RightF" ? 1 : 0);
  EXPECT_EQ(prints(), 1);
  Run(3.1);
  EXPECT_EQ(prints(), 0) << "a print fades after three seconds";
}

INSTANTIATE_TEST_SUITE_P(Mounts, Hooves,
                         ::testing::Values(HoofCase{1, "LeftF", "HoofFL"}, HoofCase{2, "RightF", "HoofFR"},
                                           HoofCase{3, "LeftF", "HoofBL"}, HoofCase{4, "RightF", "HoofBR"}),
                         [](const auto& info) { return std::string(info.param.hoof); });

TEST_F(MountTest, AnEventOutsideTheFourHoovesDoesNothing) {
  Load();
  Mount& horse = Buy("Horse", PlayerPos() + Vec3(3, 0, 3));
  auto* hooves = horse.gameObject().GetComponentInChildren<MountEventController>();
  const std::size_t played = RootManager::audioManager->played().size();
  // The values just below and just above the valid range of 1 to 4.
  for (int bad : {0, 5}) {
    AnimationEvent e;
    e.functionName = "HorseRun";
    e.intParameter = bad;
    hooves->OnAnimationEvent(e);
  }
  EXPECT_EQ(RootManager::audioManager->played().size(), played);
}

// ---- the state dump

TEST_F(MountTest, TheDumpListsBoughtMountsAndTheRiddenOne) {
  Load();
  Mount& horse = Buy("Horse", PlayerPos() + Vec3(3, 0, 3), 6, false, 361);
  Buy("Dragon", PlayerPos() + Vec3(3, 0, -3), 7, true, 363);
  auto doc = Dump().Build(scene, {"mounts", "player"});
  ASSERT_EQ(doc["mounts"].size(), 2u);
  // Mounts are listed in the order in which they were bought here, so index 0 is the horse and
  // index 1 the dragon.
  EXPECT_EQ(doc["mounts"][0]["uid"], 361);
  EXPECT_EQ(doc["mounts"][0]["name"], "Horse");
  EXPECT_EQ(doc["mounts"][1]["canFly"], true);
  EXPECT_EQ(doc["mounts"][0]["ridden"], false);
  // `following` is false for a mount never ridden, false while it is ridden, and true only once
  // the player has got off it. The three dumps check these states in turn.
  EXPECT_EQ(doc["mounts"][0]["following"], false);
  EXPECT_TRUE(doc["player"]["mount"].is_null());
  // On foot this is the walking speed; while riding, the same field reports the mount's speed.
  EXPECT_FLOAT_EQ(doc["player"]["moveSpeed"].get<float>(), CharMovement::defaultMoveSpeed);
  Ride(horse);
  // A dump is a snapshot, so it is built again after each change of rider.
  doc = Dump().Build(scene, {"mounts", "player"});
  EXPECT_EQ(doc["player"]["mount"], 361);
  EXPECT_FLOAT_EQ(doc["player"]["moveSpeed"].get<float>(), 6);
  EXPECT_EQ(doc["mounts"][0]["ridden"], true);
  EXPECT_EQ(doc["mounts"][0]["following"], false);
  Movement().Dismount(std::nullopt);
  doc = Dump().Build(scene, {"mounts", "player"});
  EXPECT_EQ(doc["mounts"][0]["ridden"], false);
  EXPECT_EQ(doc["mounts"][0]["following"], true);
  EXPECT_EQ(doc["mounts"][1]["following"], false);
}

}  // namespace
}  // namespace av::testing
