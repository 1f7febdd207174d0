// Worker bots on island 2 of the real game: the state decisions, when they stop working, which
// source they choose, which storage they head for and when they stand on it, what their collector
// and animation events tell them, and the cases where plain rules would leave a bot stuck.
#include <cmath>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/workers/worker_fixture.h"
#include "character/animation_event_controller.h"
#include "construction/interaction_zone.h"
#include "platform/scene/random.h"

namespace av::testing {
namespace {

using WS = WorkerState;

// ---- decisions

enum class Held { None, Worked, NotWorked, Spent };

// One row gives a bot's state, load and held source before a single decision, and what must hold
// after it.
struct DecideCase {
  const char* name;
  WS start;
  int load;  // pieces on the back (60 is full)
  // None links no source. Worked links one with the chopping animation playing, NotWorked links
  // one with the bot idle, and Spent is a Legacy tree with no hits left that the bot is still
  // chopping.
  Held source;
  bool onZone;
  WS expect;
  // Whether the source is still linked after the decision.
  bool keepsSource;
};

// The rows fix which rule comes first. A full bot (60) heads for the storage without a source, but
// with one it is working on it goes on gathering. Giving up a stump takes two decisions: the first
// lets the source go and leaves the state at GatheringResource, and the next, now as in
// "stopped_source_sends_it_back_to_work", moves on to GoingResource.
const DecideCase kDecide[] = {
    {"loaded_bot_reaching_the_storage_unloads", WS::GoingDropZone, 30, Held::None, true, WS::DeliveringResource, false},
    {"full_bot_on_its_way_keeps_going", WS::GoingDropZone, 60, Held::None, false, WS::GoingDropZone, false},
    {"empty_bot_on_the_storage_goes_to_work", WS::GoingDropZone, 0, Held::None, true, WS::GoingResource, false},
    {"unloaded_bot_goes_back_to_work", WS::DeliveringResource, 0, Held::None, true, WS::GoingResource, false},
    {"full_bot_without_a_source_heads_for_storage", WS::GoingResource, 60, Held::None, false, WS::GoingDropZone, false},
    {"full_bot_finishes_its_source_first", WS::GoingResource, 60, Held::Worked, false, WS::GatheringResource, true},
    {"bot_that_started_chopping_is_gathering", WS::GoingResource, 10, Held::Worked, false, WS::GatheringResource, true},
    {"source_held_but_not_worked_is_let_go", WS::GoingResource, 10, Held::NotWorked, false, WS::GoingResource, false},
    {"stopped_source_sends_it_back_to_work", WS::GatheringResource, 10, Held::None, false, WS::GoingResource, false},
    {"full_bot_still_marked_unloading_heads_in_again", WS::DeliveringResource, 60, Held::None, true, WS::GoingDropZone, false},
    // A felled Legacy tree lies as a stump with no hits left: chopping at it would go on for ever.
    {"chopping_a_stump_is_given_up", WS::GatheringResource, 10, Held::Spent, false, WS::GatheringResource, false},
};

class WorkerDecideTest : public WorkerTest, public ::testing::WithParamInterface<DecideCase> {};

TEST_P(WorkerDecideTest, FirstMatchingRuleWins) {
  const DecideCase& c = GetParam();
  LoadIsland2();
  GameObject& zone = DropZone();
  const Vec3 zonePoint = zone.transform().position();
  // The bot is made 4 units off the storage and its dance is not run, so the row's values are not
  // disturbed by a bot already at work.
  Worker& w = MakeWorker(Ground(zonePoint + Vec3(4, 0, 0)), false);
  Load(w, c.load);
  // Set directly and with no frame after it, so the decision sees exactly this position.
  w.transform().setPosition(c.onZone ? zonePoint : Ground(zonePoint + Vec3(4, 0, 0)));
  w.state = c.start;
  GameObject& held = scene.CreateObject("HeldSource");
  if (c.source == Held::Spent) {
    auto& stump = ComponentRegistry::Get().Add<TreeController>(held);
    stump.treeType = TreeType::Legacy;
    stump.treeHP = 0;
  }
  if (c.source != Held::None) {
    w.activeResource = &held;
    // The animation is what tells a source being worked from one merely held.
    w.animator->currentAnimation = c.source == Held::NotWorked ? Animation::Idle : Animation::CutWood;
  }
  // Called by hand and once, so the result is one decision and not where several frames would end.
  w.DecideState();
  EXPECT_EQ(w.state, c.expect);
  EXPECT_EQ(w.activeResource.get() != nullptr, c.keepsSource);
  // A bot newly sent to the storage must have dropped its old move point. One that was already on
  // its way is not checked.
  if (c.expect == WS::GoingDropZone && c.start != WS::GoingDropZone) {
    EXPECT_FALSE(Worker::HasPoint(w.activeMovePoint));
  }
}

// gtest builds the test names from the name field, so each name must be unique and use only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Rules, WorkerDecideTest, ::testing::ValuesIn(kDecide),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- stopping when the storage is over its limit

struct StopCase {
  const char* name;
  // Pieces in the storage, not on the bot's back.
  int stored;
  WS state;
  bool stops;
};

// The limit of 110 has to be passed: 110 works on and 111 stops. Only the two walking states stop;
// a bot gathering or unloading finishes that first.
const StopCase kStop[] = {
    {"at_the_limit_walking_works_on", 110, WS::GoingResource, false},
    {"over_the_limit_walking_stops", 111, WS::GoingResource, true},
    {"over_the_limit_heading_in_stops", 111, WS::GoingDropZone, true},
    {"over_the_limit_gathering_finishes", 111, WS::GatheringResource, false},
    {"over_the_limit_unloading_finishes", 111, WS::DeliveringResource, false},
};

class WorkerStopTest : public WorkerTest, public ::testing::WithParamInterface<StopCase> {};

TEST_P(WorkerStopTest, StorageLimitIsTheBotsOwn) {
  const StopCase& c = GetParam();
  LoadIsland2();
  Worker& w = MakeWorker(Ground(DropZone().transform().position() + Vec3(4, 0, 0)), false);
  FillStorage(c.stored);
  // Makes sure the storage was empty to begin with and that the plain objects count as pieces, or
  // the rows would test other amounts.
  ASSERT_EQ(w.worldManager->GetActiveStorage(), c.stored);
  w.state = c.state;
  EXPECT_EQ(w.ShouldStopWorking(), c.stops);
}

INSTANTIATE_TEST_SUITE_P(Limit, WorkerStopTest, ::testing::ValuesIn(kStop),
                         [](const auto& info) { return std::string(info.param.name); });

// The player's storage upgrade raises only the player's limit.
TEST_F(WorkerTest, PlayersStorageUpgradeLeavesTheBotsLimit) {
  LoadIsland2();
  // This is the player's collector; the bot has its own, whose limit must stay at 110.
  gameplay->collector->storageLevel = 5;
  Worker& w = MakeWorker(Ground(DropZone().transform().position() + Vec3(4, 0, 0)), false);
  FillStorage(111);
  EXPECT_EQ(w.collector->maxStorage(), 110);
  EXPECT_TRUE(w.ShouldStopWorking());
}

TEST_F(WorkerTest, WalkingBotsRestAtTheirSpawnPointUntilStorageHasRoom) {
  LoadIsland2();
  const Vec3 spawn = Ground(DropZone().transform().position() + Vec3(3, 0, 0));
  Worker& w = MakeWorker(spawn);
  FillStorage(111);
  // The bot starts 6 units away, so it has to walk back to its rest point and cannot pass by never
  // having moved.
  w.agent->Warp(Ground(spawn + Vec3(0, 0, -6)));
  Run(8);
  EXPECT_LE(Flat(w.transform().position(), spawn), Worker::kRestRadius + 0.05f);
  EXPECT_FALSE(w.walking());
  // Resting shows in no state of its own: the bot stands idle while its state still says it is
  // heading for the storage.
  EXPECT_EQ(w.state, WS::GoingDropZone);
  EXPECT_EQ(w.animator->currentAnimation, Animation::Idle);
  Run(3);
  EXPECT_FALSE(w.walking()) << "it stays put while storage is over the limit";
  // Removed at once, so the count on the next line is already down from 111 to 110.
  scene.DestroyImmediate(&DropZone().transform().GetChild(0)->gameObject());
  ASSERT_EQ(w.worldManager->GetActiveStorage(), 110);
  Run(1);
  EXPECT_TRUE(w.walking()) << "at the limit again it goes back to work";
  EXPECT_NE(w.targetResource.get(), nullptr);
}

// ---- choosing a source

// Sources in a row going away from the bot, 1.5 apart, on walkable ground.
std::vector<GameObject*> Row(WorkerTest& t, Worker& w, const std::vector<int>& hp) {
  std::vector<GameObject*> out;
  const Vec3 from = w.transform().position();
  for (std::size_t i = 0; i < hp.size(); ++i)
    out.push_back(&t.MakeSource(from + Vec3(0, 0, 1.5f * static_cast<float>(i + 1)), hp[i]));
  // Replaces the island's own sources in the bot's list, so only these can be chosen and their
  // indexes match the returned vector.
  w.resourceObjects.clear();
  for (GameObject* o : out) w.resourceObjects.emplace_back(o);
  return out;
}

// The start index the next search will draw after seeding with `seed`.
int StartFor(std::uint64_t seed, int count) {
  // Draws once to learn the start, then seeds again so that the search draws the same number. The
  // expression must stay equal to the search's own draw. The cap keeps the start inside the list:
  // with one source, any draw becomes 0.
  Random::InitState(seed);
  const int start = std::min(Random::Range(0, 4), count - 1);
  Random::InitState(seed);
  return start;
}

TEST_F(WorkerTest, ASingleLiveSourceIsChosenWhateverTheDraw) {
  LoadIsland2();
  Worker& w = MakeWorker(Ground(Vec3(2, 0, -6)), false);
  std::vector<GameObject*> s = Row(*this, w, {3});
  for (std::uint64_t seed = 1; seed <= 16; ++seed) {
    // Cleared in each round because the search passes over the current target, and the only source
    // would then not be found.
    w.targetResource.reset();
    Random::InitState(seed);
    w.LookForNextResource();
    EXPECT_EQ(w.targetResource.get(), s[0]) << "seed " << seed;
  }
}

TEST_F(WorkerTest, LiveSourcesBeforeTheDrawnStartAreSkipped) {
  LoadIsland2();
  Worker& w = MakeWorker(Ground(Vec3(2, 0, -6)), false);
  // Only index 0 is alive. The search goes from its start to the end of the list and does not come
  // round again, so any start above 0 finds nothing.
  std::vector<GameObject*> s = Row(*this, w, {3, 0, 0, 0, 0});
  bool sawChosen = false, sawSkipped = false;
  for (std::uint64_t seed = 1; seed <= 40; ++seed) {
    w.targetResource.reset();
    const int start = StartFor(seed, 5);
    w.LookForNextResource();
    if (start == 0) {
      EXPECT_EQ(w.targetResource.get(), s[0]) << "seed " << seed;
      sawChosen = true;
    } else {
      EXPECT_EQ(w.targetResource.get(), nullptr) << "seed " << seed << " start " << start;
      sawSkipped = true;
    }
  }
  // Without this the test could pass with one of the two branches never run.
  EXPECT_TRUE(sawChosen && sawSkipped) << "the seeds drew both kinds of start";
}

TEST_F(WorkerTest, TheCurrentTargetIsNeverChosenAgain) {
  LoadIsland2();
  Worker& w = MakeWorker(Ground(Vec3(2, 0, -6)), false);
  // Both starts must lead to s[1]: from 0 the search passes over the current target and goes on to
  // 1, and from 1 it finds it directly.
  std::vector<GameObject*> s = Row(*this, w, {3, 3});
  for (std::uint64_t seed = 1; seed <= 16; ++seed) {
    w.targetResource = s[0];
    Random::InitState(seed);
    w.LookForNextResource();
    EXPECT_EQ(w.targetResource.get(), s[1]) << "seed " << seed;
  }
  // With nothing else alive the target stays as it was.
  s[1]->GetComponent<Respawner>()->isAlive = false;
  // The only other source is now dead, so the search has no candidate and must not clear the
  // target.
  w.targetResource = s[0];
  w.LookForNextResource();
  EXPECT_EQ(w.targetResource.get(), s[0]);
}

TEST_F(WorkerTest, SourcesWithNoPathToThemAreNeverChosen) {
  LoadIsland2();
  Worker& w = MakeWorker(Ground(Vec3(-4, 0, 7.5)), false);
  // Nearer but in the middle of the storage shed, where no path ends; farther on open ground.
  GameObject& walledIn = MakeSource(Vec3(-4, 0, 3.5), 3);
  GameObject& open = MakeSource(Ground(w.transform().position() + Vec3(5, 0, 2)), 3);
  // The open source is last in the list, so the search meets it from either start, 0 or 1, and the
  // draw cannot decide the result.
  w.resourceObjects = {Weak<GameObject>(&walledIn), Weak<GameObject>(&open)};
  for (std::uint64_t seed = 1; seed <= 8; ++seed) {
    w.targetResource.reset();
    Random::InitState(seed);
    w.LookForNextResource();
    EXPECT_EQ(w.targetResource.get(), &open) << "seed " << seed;
  }
}

// A spawn point and its tree or rock, and whether a bot should count it as worth walking to.
struct AliveCase {
  const char* name;
  bool spawnerAlive;
  int hp;
  bool rock;
  bool legacy;
  bool removed;  // the tree or rock is gone
  bool alive;
};

// A New source needs both its spawn point's flag and hits left. In the Legacy rows the flag is
// false throughout and the hits alone decide: 3 hits count as alive and 0 as a stump.
const AliveCase kAlive[] = {
    {"standing_tree", true, 3, false, false, false, true},
    {"tree_with_no_hits_left", true, 0, false, false, false, false},
    {"spawn_point_waiting_to_grow", false, 3, false, false, false, false},
    {"standing_rock", true, 1, true, false, false, true},
    {"rock_with_no_hits_left", true, 0, true, false, false, false},
    {"tree_gone", true, 3, false, false, true, false},
    // Legacy sources stand up again in place with their spawn point still marked spent.
    {"legacy_tree_stood_up_again", false, 3, false, true, false, true},
    {"legacy_rock_stood_up_again", false, 2, true, true, false, true},
    {"legacy_tree_lying_as_a_stump", false, 0, false, true, false, false},
};

class WorkerAliveTest : public WorkerTest, public ::testing::WithParamInterface<AliveCase> {};

TEST_P(WorkerAliveTest, SourceIsWorthWalkingTo) {
  const AliveCase& c = GetParam();
  LoadIsland2();
  GameObject& spot = MakeSource(Vec3(2, 0, -6), c.hp, c.spawnerAlive, c.rock, c.legacy);
  // No frame runs before the check, so a source must count as gone as soon as it is destroyed.
  if (c.removed) scene.Destroy(spot.GetComponent<Respawner>()->current.get());
  EXPECT_EQ(Worker::IsResourceAlive(&spot), c.alive);
}

INSTANTIATE_TEST_SUITE_P(Sources, WorkerAliveTest, ::testing::ValuesIn(kAlive),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(WorkerTest, ATargetCutDownUnderItIsReplacedAtOnce) {
  LoadIsland2();
  Worker& w = MakeWorker(Ground(Vec3(2, 0, -6)));
  // This bot is awake and picks its own target within half a second, from the island's real
  // sources.
  Run(0.5);
  GameObject* first = w.targetResource.get();
  ASSERT_NE(first, nullptr);
  // Only the spawn point's flag changes; the bot has to notice this on its way and not on arrival.
  first->GetComponent<Respawner>()->isAlive = false;
  // Two frames are allowed for dropping the old target and finding another.
  Step();
  Step();
  EXPECT_NE(w.targetResource.get(), first);
  EXPECT_NE(w.targetResource.get(), nullptr);
}

// ---- storages

TEST_F(WorkerTest, TheNearestStorageItCanReachIsChosen) {
  LoadIsland2();
  GameObject& real = DropZone();
  Worker& w = MakeWorker(Ground(Vec3(-4, 0, 7.5)), false);
  // A second zone nearer the bot, inside the storage shed: no path ends there.
  GameObject& walledIn = scene.CreateObject("WalledInZone");
  walledIn.setTag("DropZone");
  walledIn.transform().setPosition(Vec3(-4, 0, 3.5));
  w.dropZones = {Weak<GameObject>(&walledIn), Weak<GameObject>(&real)};
  // The unreachable zone must be the nearer one in a straight line, or a choice by distance alone
  // would pass as well.
  ASSERT_LT(glm::length(walledIn.transform().position() - w.transform().position()),
            glm::length(real.transform().position() - w.transform().position()));
  bool found = false;
  const Vec3 p = w.GetClosestDropZonePoint(&found);
  EXPECT_TRUE(found);
  // The point returned is the zone's own position, not the nearest walkable one.
  EXPECT_EQ(p, real.transform().position());
}

struct OnZoneCase {
  const char* name;
  float offset;
  bool on;
};

// The rows close in on a reach of about 0.2 units from both sides.
const OnZoneCase kOnZone[] = {
    {"at_the_point", 0.0f, true},
    {"just_inside_the_reach", 0.19f, true},
    {"just_past_the_reach", 0.21f, false},
    {"a_step_away", 0.5f, false},
};

class WorkerOnZoneTest : public WorkerTest, public ::testing::WithParamInterface<OnZoneCase> {};

TEST_P(WorkerOnZoneTest, ReachOfTheStoragePoint) {
  const OnZoneCase& c = GetParam();
  LoadIsland2();
  GameObject& zone = DropZone();
  Worker& w = MakeWorker(Ground(zone.transform().position() + Vec3(4, 0, 0)), false);
  // No frame follows, so only the distance to the point counts here. Half a unit away is therefore
  // off the zone, although a bot that has stood there for some frames counts as on it.
  w.transform().setPosition(zone.transform().position() + Vec3(c.offset, 0, 0));
  // Cleared so that the last check shows IsOnDropZone itself remembering the zone, and only when
  // it is reached.
  w.lastDropZone.reset();
  EXPECT_EQ(w.IsOnDropZone(), c.on);
  EXPECT_EQ(w.lastDropZone.get() == &zone, c.on);
}

INSTANTIATE_TEST_SUITE_P(Reach, WorkerOnZoneTest, ::testing::ValuesIn(kOnZone),
                         [](const auto& info) { return std::string(info.param.name); });

// Standing in the storage's volume counts even where the surface does not reach its point.
TEST_F(WorkerTest, StandingInTheStoragesVolumeCountsAsOnIt) {
  LoadIsland2();
  GameObject& zone = DropZone();
  Worker& w = MakeWorker(Ground(zone.transform().position() + Vec3(0.5f, 0, 0)), false);
  // The volume is noticed only once frames have run.
  Run(0.2);
  // Rules out the distance rule, so that only standing in the volume can explain the result.
  ASSERT_GT(Flat(w.transform().position(), zone.transform().position()), Worker::kDropZoneReach);
  EXPECT_TRUE(w.IsOnDropZone());
}

TEST_F(WorkerTest, WithNoStorageALoadedBotWaitsAtItsRestPoint) {
  // Saves the worker house alone, with no storage site.
  LoadIsland2("0-202-1-0-0");
  ASSERT_TRUE(scene.FindGameObjectsWithTag("DropZone").empty());
  const Vec3 spawn = Ground(Vec3(2, 0, -6));
  Worker& w = MakeWorker(spawn);
  Load(w, 60);
  // Moved off its rest point, so it has to walk back to it.
  w.agent->Warp(Ground(spawn + Vec3(5, 0, 0)));
  Run(8);
  bool found = true;
  // Without a zone the point is the origin, which looks like a real place, so a caller has to look
  // at found first.
  EXPECT_EQ(w.GetClosestDropZonePoint(&found), Vec3(0, 0, 0));
  EXPECT_FALSE(found);
  EXPECT_LE(Flat(w.transform().position(), spawn), Worker::kRestRadius + 0.05f);
  EXPECT_FALSE(w.walking());
  EXPECT_TRUE(w.IsResting());
  EXPECT_EQ(static_cast<int>(w.collector->resources.size()), 60) << "it keeps its load";
}

TEST_F(WorkerTest, AStorageItCannotReachIsNotWalkedTo) {
  LoadIsland2();
  // The zone still exists and is found by its tag, but no path leads to it; the bot must rest as
  // if there were none.
  DropZone().transform().setPosition(Vec3(200, 0, 200));  // out at sea
  const Vec3 spawn = Ground(Vec3(2, 0, -6));
  Worker& w = MakeWorker(spawn);
  Load(w, 60);
  Run(6);
  EXPECT_TRUE(w.IsResting());
  EXPECT_LE(Flat(w.transform().position(), spawn), Worker::kRestRadius + 0.05f);
}

// ---- the collector and the animation events

TEST_F(WorkerTest, AFullBackKeepsItsPiecesWhileTheSourceIsFinished) {
  LoadIsland2();
  Worker& w = MakeWorker(Ground(Vec3(2, 0, -6)), false);
  Load(w, 60);
  CharCollector& c = *w.collector.get();
  CraftResource* oldest = c.resources.front().get();
  GameObject& source = scene.CreateObject("Source");
  // The back is full, so this hit adds nothing: the oldest piece is not pushed out and gathered
  // does not count it.
  c.AddResource(source, ResourceType::Wood);
  EXPECT_EQ(static_cast<int>(c.resources.size()), 60);
  EXPECT_EQ(c.resources.front().get(), oldest);
  EXPECT_EQ(w.gathered, 0);
  // Frees one place, 59 of 60, so the next hit adds its piece and is counted.
  c.resources.pop_back();
  c.AddResource(source, ResourceType::Stone);
  EXPECT_EQ(static_cast<int>(c.resources.size()), 60);
  EXPECT_EQ(w.gathered, 1) << "one piece a hit";
}

TEST_F(WorkerTest, GatheringLinksTheSourceAndTurnsTheBot) {
  LoadIsland2();
  Worker& w = MakeWorker(Ground(Vec3(2, 0, -6)), false);
  GameObject& source = scene.CreateObject("Source");
  source.transform().setPosition(w.transform().position() + Vec3(1.2f, 0, 0));
  CharCollector& c = *w.collector.get();
  c.StartGathering(source, ResourceType::Wood);
  EXPECT_EQ(w.activeResource.get(), &source);
  // The turn takes some frames while gathering goes on.
  Run(0.4);
  // Headings are in degrees: +x is 90 and -z is 180.
  EXPECT_NEAR(w.rotation, 90.0f, 1.0f);
  c.StopGathering(nullptr);
  EXPECT_EQ(w.activeResource.get(), nullptr);
  // A hit turns the bot to what it hits and keeps the heading.
  source.transform().setPosition(w.transform().position() + Vec3(0, 0, -1.2f));
  auto* events = w.gameObject().GetComponentInChildren<AnimationEventController>(true);
  ASSERT_EQ(events->worker.get(), &w);
  // Set by hand, as no real gathering has started; the event turns the bot to whatever is linked
  // here.
  events->gatherSource = &source;
  AnimationEvent hit;
  hit.functionName = "GatherHit";
  hit.stringParameter = "Tree";
  events->OnAnimationEvent(hit);
  // Brings the heading into 0 to 360 first, so that -180 also counts as 180. No frame has run, so
  // a hit turns the bot at once.
  EXPECT_NEAR(std::fmod(w.rotation + 360.0f, 360.0f), 180.0f, 1.0f);
}

// Lying wood is picked up; wood lying in the storage stays there.
TEST_F(WorkerTest, ABotTakesLyingPiecesButLeavesTheStorageAlone) {
  LoadIsland2();
  GameObject& zone = DropZone();
  Worker& w = MakeWorker(Ground(zone.transform().position() + Vec3(4, 0, 0)), false);
  CharCollector& c = *w.collector.get();
  // Both pieces lie at the bot's own position, so only their place can make the difference.
  for (ResourcePlace place : {ResourcePlace::Storage, ResourcePlace::Ground}) {
    SCOPED_TRACE(EnumName(place));
    GameObject& o = Instantiate(*gameplay->resourcePrefabs[ResourceType::Wood], scene, w.transform().position(),
                                QuatIdentity(), place == ResourcePlace::Storage ? &zone.transform() : nullptr);
    auto* piece = o.GetComponent<CraftResource>();
    piece->place = place;
    const std::size_t before = c.resources.size();
    // Called by hand, so the result does not hang on physics noticing the contact.
    c.OnTriggerEnter(*o.GetComponent<Collider>());
    EXPECT_EQ(c.resources.size(), before + (place == ResourcePlace::Ground ? 1u : 0u));
  }
}

TEST_F(WorkerTest, UnloadingCountsWhatIsHandedOver) {
  LoadIsland2();
  GameObject& zone = DropZone();
  Worker& w = MakeWorker(Ground(zone.transform().position() + Vec3(4, 0, 0)), false);
  Load(w, 12);
  w.collector->DropResources(zone);
  // The whole load is counted within the call, and the pieces are children of the zone by then,
  // without a frame being run.
  EXPECT_EQ(w.delivered, 12);
  EXPECT_TRUE(w.collector->IsBackpackEmpty());
  EXPECT_EQ(zone.transform().childCount(), 12);
}

// ---- at work on the island

TEST_F(WorkerTest, ANearlyFullBotFillsUpUnloadsAndGoesBack) {
  LoadIsland2();
  Worker& w = MakeWorker(Ground(Vec3(2, 0, -6)));
  // Four short of full, so the bot soon has to go through the whole round of gathering, walking
  // and unloading.
  Load(w, 56);
  // A limit on game time, so a stuck bot fails the test and does not hang it.
  const double end = Now() + 90;
  while (Now() < end && w.delivered < 60) Step();
  EXPECT_GE(w.delivered, 60);
  Run(1);
  const int stored = DropZone().transform().childCount();
  int carrying = 0;
  // The list can hold references to pieces that no longer exist; only live ones count.
  for (const auto& r : w.collector->resources) carrying += r.get() != nullptr;
  // The 56 pieces put on its back plus one for each counted hit must all be in the storage or on
  // the bot.
  EXPECT_EQ(56 + w.gathered, stored + carrying) << "no piece is lost";
  EXPECT_EQ(w.state, WS::GoingResource);
  EXPECT_TRUE(w.walking());
}

TEST_F(WorkerTest, BoughtWorkersComeBackOnLaunch) {
  StoreInt("level", 2);
  Prefs().SetString("structures", kBuilt);
  // With this entry saved, the launch has to bring back exactly one worker.
  Prefs().SetString("misc_completed_interactions", "251");
  LoadMain();
  Run(1.5);
  std::vector<Worker*> workers = scene.FindComponents<Worker>();
  ASSERT_EQ(workers.size(), 1u);
  Worker& w = *workers.front();
  // Longer than the 1.5 s dance, after which the worker is active.
  Run(2);
  EXPECT_TRUE(w.isActive);
  EXPECT_TRUE(w.agent->isOnNavMesh());
  EXPECT_EQ(w.collector->worker.get(), &w);
  Vec3 onGround;
  // The search radius of 0.1 is small, so a rest point off the walkable surface fails here.
  ASSERT_TRUE(scene.GetSystem<NavSystem>()->activeSurface()->SamplePosition(w.spawnPoint, onGround, 0.1f));
  EXPECT_LT(Flat(onGround, w.spawnPoint), 0.05f) << "it rests on walkable ground";
}

}  // namespace
}  // namespace av::testing
