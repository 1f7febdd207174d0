// Trees on their spawn points: hits, cutting down, bursting apart, growing back, products.
#include <cmath>
#include <set>
#include <string>

#include <fmt/format.h>

#include "platform/physics/physics.h"
#include "platform/render/components.h"
#include "sources/register.h"
#include "sources/tree_swinger.h"
#include "tests/sources/sources_fixture.h"

namespace av::testing {
namespace {

class TreesTest : public SourcesTest {
 protected:
  // An oak on a spawn point of its own at `at` that came up with fruit (a quarter of them do from
  // island 3 on); null when none did in 80 tries.
  TreeController* FruitTree(const std::shared_ptr<const Template>& oak, Vec3 at) {
    // With a chance of one in four, 80 tries all fail about once in ten billion runs (0.75^80), so
    // a null result points to a real fault. The level has to be 3 or higher.
    for (int i = 0; i < 80; ++i) {
      GameObject& tree = Spawned(Spawner({oak}, 30, at));
      auto* t = tree.GetComponent<TreeController>();
      // The flag is copied because a rejected tree is destroyed before the flag is needed for the
      // return.
      const bool fruit = t->isWithProduct;
      if (!fruit) scene.Destroy(&tree);
      // The step lets a rejected tree leave the scene before the next one is spawned on the same
      // place.
      Step();
      if (fruit) return t;
    }
    return nullptr;
  }
};

TEST_F(TreesTest, ANewTreeLosesOneNumberedStumpPiecePerHitAndGivesWoodEachTime) {
  Load();
  Respawner& spot = Spawner({NewTree(3)}, 30);
  GameObject& tree = Spawned(spot);
  auto* t = tree.GetComponent<TreeController>();
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->mySpawner.get(), &spot);
  EXPECT_EQ(t->treeParts.size(), 2u) << "the body named VFX is not a loose piece";
  EXPECT_EQ(t->treeHPReset, 3);
  CharCollector& worker = Worker();
  // Without a gather source the hits below would be ignored and the tree would keep its hit
  // points.
  Working(worker, tree);
  t->BindToTree(worker);
  t->BindToTree(worker);
  EXPECT_EQ(t->activeCollecters.size(), 1u) << "binding twice keeps one entry";
  const int cutBefore = gameplay->totalTreeCut;
  for (int hit = 1; hit <= 3; ++hit) {
    SCOPED_TRACE(hit);
    t->TreeGotHit(worker);
    EXPECT_EQ(worker.ResourceCountOf(ResourceType::Wood), hit) << "one AddResource per hit";
    EXPECT_EQ(t->treegothit, hit);
    // A stump piece does not vanish at the moment of the hit, so the test waits before looking at
    // what is left.
    Run(0.35);
    // Only pieces numbered above the hit count may remain: after the second hit stump1 and stump2
    // are gone and stump3 still stands. The tree object itself outlasts the third hit, so it can
    // still be searched here.
    for (int piece = 1; piece <= 3; ++piece)
      EXPECT_EQ(tree.transform().Find("stump" + std::to_string(piece)) != nullptr, piece > hit) << piece;
  }
  EXPECT_EQ(gameplay->totalTreeCut - cutBefore, 1);
  EXPECT_FALSE(spot.isAlive);
  EXPECT_FALSE(IsWorking(worker)) << "the cut stops the cutter";
  EXPECT_EQ(TimesPlayed("TreeCut2"), 0) << "only the player's cut sounds";
  Weak<GameObject> gone = &tree;
  // The loop already ran 0.35 s after the cut, so this reaches 2.65 s, just before the removal at
  // 2.75 s. The next Run passes it at 2.85 s.
  Run(2.3);
  EXPECT_NE(gone.get(), nullptr);
  Run(0.2);
  EXPECT_EQ(gone.get(), nullptr) << "removed 2.75 s after the cut";
}

TEST_F(TreesTest, ThePlayersFinalHitSoundsTheCutAFifthOfASecondLater) {
  Load();
  Respawner& spot = Spawner({NewTree(1)}, 30);
  GameObject& tree = Spawned(spot);
  CharCollector& player = PlayerCollector();
  ASSERT_TRUE(player.isPlayer);
  Working(player, tree);
  const std::size_t from = audio->played().size();
  tree.GetComponent<TreeController>()->TreeGotHit(player);
  // The two runs bracket the delay of 0.2 s: silent at 0.15 s, sounded once at 0.25 s.
  Run(0.15);
  EXPECT_EQ(TimesPlayed("TreeCut2", from), 0);
  Run(0.1);
  EXPECT_EQ(TimesPlayed("TreeCut2", from), 1);
}

TEST_F(TreesTest, AHitWithoutAGatherSourceOrOnAFallenTreeIsIgnored) {
  Load();
  Respawner& spot = Spawner({NewTree(2)}, 30);
  GameObject& tree = Spawned(spot);
  auto* t = tree.GetComponent<TreeController>();
  CharCollector& worker = Worker();
  // The worker has no gather source yet, so this strike must cost no hit point and give no wood.
  t->TreeGotHit(worker);
  EXPECT_EQ(t->treeHP, 2);
  EXPECT_EQ(worker.ResourceCountOf(ResourceType::Wood), 0);
  Working(worker, tree);
  t->TreeGotHit(worker);
  Working(worker, tree);
  t->TreeGotHit(worker);
  EXPECT_EQ(t->treeHP, 0);
  Run(0.1);  // fallen apart: its full-tree part is gone
  // The cut cleared the gather source, so it is set again here. Otherwise the hit would be ignored
  // for that reason, and the test would say nothing about fallen trees.
  Working(worker, tree);
  t->TreeGotHit(worker);
  EXPECT_EQ(t->treeHP, 0);
  // Two wood for the two hits that counted. The one without a source and the one on the fallen
  // tree add nothing.
  EXPECT_EQ(worker.ResourceCountOf(ResourceType::Wood), 2);
}

TEST_F(TreesTest, EveryCutterIsStoppedAndTheProductDropsOnlyWhenThePlayerCut) {
  struct Case {
    const char* name;
    bool playerCuts;
    bool productDrops;
  };
  const Case cases[] = {{"player and worker", true, true}, {"two workers", false, false}};
  // Products appear only from island 3 on, so with a lower level the search below would never find
  // a fruit tree.
  Load(3);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Keep making trees until one carries a product (a quarter of them do from island 3 on).
    Weak<TreeController> t;
    // All 60 tries fail with a chance of 0.75^60, about 3 in 100 million. The loop stops as soon
    // as `t` holds a tree.
    for (int i = 0; i < 60 && !t; ++i) {
      Respawner& spot = Spawner({NewTree(1, "FruitTree", true)}, 30);
      GameObject& tree = Spawned(spot);
      auto* tc = tree.GetComponent<TreeController>();
      if (tc->isWithProduct)
        t = tc;
      else
        scene.Destroy(&tree);
    }
    ASSERT_NE(t.get(), nullptr);
    GameObject* product = t->productInstance.get();
    ASSERT_NE(product, nullptr);
    // The product hangs under the full-tree part, so it has to be unparented at the cut if it is
    // to outlast the tree.
    EXPECT_EQ(product->transform().parent(), &t->treefull.get()->transform());
    CharCollector& first = c.playerCuts ? PlayerCollector() : Worker();
    CharCollector& second = Worker();
    for (CharCollector* cc : {&first, &second}) {
      Working(*cc, t->gameObject());
      t->BindToTree(*cc);
    }
    // A worker strikes the final blow in both cases. In the first case the player is merely bound
    // to the tree, so the drop depends on who is among the active cutters and not on who hit last.
    t->TreeGotHit(second);
    EXPECT_FALSE(IsWorking(first));
    EXPECT_FALSE(IsWorking(second));
    Run(0.1);
    if (c.productDrops) {
      ASSERT_NE(t->productInstance.get(), nullptr);
      EXPECT_EQ(product->transform().parent(), nullptr);
      for (Rigidbody* b : product->GetComponentsInChildren<Rigidbody>()) {
        EXPECT_FALSE(b->isKinematic);
        EXPECT_EQ(b->gameObject().tag(), "CraftResource");
        EXPECT_GE(b->velocity().y, 0.0f);
      }
      Weak<GameObject> fruit = product;
      // About 3.1 s have now passed since the cut. The tree goes after 2.75 s, so fruit that still
      // hung on it would be gone as well.
      Run(3.0);
      EXPECT_EQ(t.get(), nullptr);
      EXPECT_NE(fruit.get(), nullptr) << "the dropped fruit outlives the tree";
    } else {
      EXPECT_EQ(t->productInstance.get(), nullptr) << "a product cut by workers vanishes";
    }
    // This gives the felled tree time to go before the next case starts on the same place.
    Run(3.0);
  }
}

// The real fruit tree on island 3: the player fells it, the fruit drops to the ground, and walking
// into each fallen fruit puts an apple on the back.
TEST_F(TreesTest, ThePlayerFellsAFruitTreeAndPicksUpTheFruit) {
  Load(3);
  // The real asset is used here instead of a test template, so its colliders and fruit layout are
  // part of what is checked.
  auto oak = Assets::Get().Load<Template>("Prefabs/Trees/OakTree");
  ASSERT_TRUE(oak);
  CharCollector& player = PlayerCollector();
  const Vec3 start = PlayerPos();
  // The tree stands 2.5 units from the player, who does not move until the fruit has come to rest.
  const Vec3 spot = start + Vec3(2.5f, 0, 0);
  Weak<TreeController> t = FruitTree(oak, spot);
  ASSERT_NE(t.get(), nullptr) << "a quarter of the trees carry fruit from island 3 on";
  // The fruit is counted before the felling, while it all still hangs under the product object.
  const int fruit = static_cast<int>(t->productInstance.get()->GetComponentsInChildren<CraftResource>().size());
  ASSERT_GT(fruit, 0);
  // Pick-up reacts to trigger contacts: each apple has a trigger beside its solid collider.
  auto trigger = [](GameObject& apple) -> Collider* {
    for (Collider* c : apple.GetComponents<Collider>())
      if (c->isTrigger) return c;
    return nullptr;
  };
  Working(player, t->gameObject());
  t->BindToTree(player);
  // The number of hits is read once at the start, so the loop does not depend on the controller's
  // count while it falls. One Working call is enough, because the gather source is cleared only at
  // the cut.
  for (int hp = t->treeHP; hp > 0; --hp) t->TreeGotHit(player);
  Run(3.0);  // the fruit drops and comes to rest
  std::vector<Weak<GameObject>> lying;
  for (GameObject* o : scene.FindGameObjectsWithTag("CraftResource"))
    if (CraftResource* r = o->GetComponent<CraftResource>(); r && r->type == ResourceType::Apple) lying.emplace_back(o);
  // An apple may land on or roll into the player and be picked up early, so those count towards
  // the total together with the ones still lying.
  const int pickedOnTheWay = player.ResourceCountOf(ResourceType::Apple);
  ASSERT_EQ(static_cast<int>(lying.size()) + pickedOnTheWay, fruit);
  for (const Weak<GameObject>& apple : lying) {
    ASSERT_TRUE(apple.get());
    const Vec3 a = apple.get()->transform().position();
    EXPECT_NEAR(a.y, start.y, 0.3f) << "lies on the ground";
    Collider* volume = trigger(*apple.get());
    ASSERT_NE(volume, nullptr);
    EXPECT_TRUE(volume->enabled());
    // Standing 0.8 to the side must not pick the apple up. The player then moves onto the same
    // spot, so distance is the only thing that differs between the two checks. The player's own
    // height is kept so that he stays on the ground.
    Player().transform().setPosition(Vec3(a.x, start.y, a.z) + Vec3(0.8f, 0, 0));
    Run(0.2);
    ASSERT_TRUE(apple.get()) << "not taken from afar";
    Player().transform().setPosition(Vec3(a.x, start.y, a.z));
    Run(0.2);
    EXPECT_FALSE(apple.get()) << "taken when walked into";
  }
  EXPECT_EQ(player.ResourceCountOf(ResourceType::Apple), fruit);
  // The place is checked along with tag and type, so an apple that has left the ground would not
  // be counted as lying.
  int stillLying = 0;
  for (GameObject* o : scene.FindGameObjectsWithTag("CraftResource"))
    if (CraftResource* r = o->GetComponent<CraftResource>(); r && r->type == ResourceType::Apple && r->place == ResourcePlace::Ground)
      ++stillLying;
  EXPECT_EQ(stillLying, 0);
}

// The fruit that drops from a felled fruit tree on island 3, kicked up and knocked about by the
// falling parts, comes to rest near its tree, on the island, where the player can take it: on every
// spot where a fruit tree may grow (the spots by the shore grow only trees without fruit).
TEST_F(TreesTest, FruitFromTheRealTreeSpotsStaysOnTheIsland) {
  // Island 3 is loaded because fruit does not grow on the earlier ones.
  Load(3);
  auto oak = Assets::Get().Load<Template>("Prefabs/Trees/OakTree");
  ASSERT_TRUE(oak);
  // The island's own spots give up their trees to the test's.
  std::vector<Vec3> spots;
  for (GameObject* o : scene.FindGameObjectsWithTag("Respawner")) {
    auto* r = o->GetComponent<Respawner>();
    bool trees = false, fruit = false;
    for (const auto& t : r->respawnFromThese) {
      // A find result of 0 means the path begins with the tree folder. One such template makes
      // this a tree spot, while `fruit` asks for the oak itself. Rock spots match neither and are
      // left alone.
      trees |= t.path.find("Prefabs/Trees/") == 0;
      fruit |= t.path == oak->path;
    }
    if (!trees) continue;
    // The position has to be saved before the spot is destroyed below.
    if (fruit) spots.push_back(o->transform().position());
    // The standing tree is a child of the world and not of its spot, so destroying the spot alone
    // would leave the tree in the way.
    if (GameObject* standing = r->current.get()) scene.Destroy(standing);
    scene.Destroy(o);
  }
  // This guards against a loop that passes because it found nothing to test. It also keeps `stand`
  // different from `spot`, which one spot alone could not do.
  ASSERT_GE(spots.size(), 3u);
  // The destroyed trees and spots need this step to leave the scene before the test plants its
  // own.
  Step();
  CharCollector& player = PlayerCollector();
  // The player stands on the island, so his height serves as ground level for the fruit.
  const float ground = PlayerPos().y;
  int felled = 0;
  for (std::size_t s = 0; s < spots.size(); ++s) {
    const Vec3 spot = spots[s];
    // Half the list is added and the index wraps around: with 8 spots, index 6 gives (6 + 4) % 8 =
    // 2.
    const Vec3 stand = spots[(s + spots.size() / 2) % spots.size()];  // another spot, far from this one
    // Each spot in turn with fruit on its tree (a quarter of the trees carry some), five trees each.
    for (int round = 0; round < 5; ++round) {
      SCOPED_TRACE(fmt::format("spot ({}, {}), round {}", spot.x, spot.z, round));
      Weak<TreeController> t = FruitTree(oak, spot);
      ASSERT_NE(t.get(), nullptr);
      // The handles are collected before the felling, while the fruit is still under the product,
      // and they show later whether an apple was removed.
      std::vector<Weak<GameObject>> fruit;
      for (CraftResource* r : t->productInstance.get()->GetComponentsInChildren<CraftResource>())
        fruit.emplace_back(&r->gameObject());
      Player().transform().setPosition(stand);  // far enough not to walk into the fruit
      Working(player, t->gameObject());
      t->BindToTree(player);
      for (int hp = t->treeHP; hp > 0; --hp) t->TreeGotHit(player);
      Run(6.0);  // long enough to roll off any edge
      for (const Weak<GameObject>& apple : fruit) {
        ASSERT_TRUE(apple.get()) << "the fruit lies for a minute before it goes";
        const Vec3 a = apple.get()->transform().position();
        EXPECT_GT(a.y, ground - 0.2f) << "fell off the island at (" << a.x << ", " << a.z << ")";
        // Only x and z count here, so the height an apple rests at does not affect the distance
        // from its tree.
        EXPECT_LT(glm::length(Vec2(a.x - spot.x, a.z - spot.z)), 2.5f) << "rolled away from its tree";
        // The fruit is cleared away so that it cannot lie under or push against the fruit of the
        // next round.
        scene.Destroy(apple.get());
      }
      ++felled;
      Run(0.5);
    }
  }
  // This confirms that no spot or round was left out: three spots, for example, must give 15
  // felled trees.
  EXPECT_EQ(felled, static_cast<int>(spots.size()) * 5);
}

TEST_F(TreesTest, ProductsGrowOnlyFromIslandThreeOn) {
  struct Case {
    int level;
    bool some;
  };
  for (const Case c : {Case{1, false}, Case{2, false}, Case{3, true}}) {
    SCOPED_TRACE(c.level);
    // The test framework has already called SetUp once, so that scene is taken down first. Each
    // level then starts from a fresh one, and the framework's closing TearDown matches the last
    // SetUp.
    TearDown();
    SetUp();
    Load(c.level);
    ASSERT_EQ(levels->currentLevel(), c.level);
    int withProduct = 0;
    // On island 3 the chance that none of 40 trees bears fruit is 0.75^40, about 1 in 100,000. On
    // islands 1 and 2 a single fruit tree fails the test.
    for (int i = 0; i < 40; ++i) {
      GameObject& tree = Spawned(Spawner({NewTree(3, "FruitTree", true)}, 30));
      auto* t = tree.GetComponent<TreeController>();
      withProduct += t->isWithProduct;
      // The flag and the instance must agree for each tree, with or without fruit, since other
      // tests rely on the flag before they use the instance.
      EXPECT_EQ(t->isWithProduct, t->productInstance.get() != nullptr);
    }
    if (c.some)
      EXPECT_GT(withProduct, 0);
    else
      EXPECT_EQ(withProduct, 0);
  }
}

TEST_F(TreesTest, WithRespawnTimeZeroTheNextTreeStandsWhileTheOldPiecesStillShrink) {
  Load();
  Respawner& spot = Spawner({NewTree(1)}, 0);
  GameObject& tree = Spawned(spot);
  auto* t = tree.GetComponent<TreeController>();
  Weak<GameObject> old = &tree;
  // The handles are copied now, because the pieces leave the tree when it falls and have to be
  // followed on their own.
  std::vector<Weak<Rigidbody>> pieces = t->treeParts;
  CharCollector& worker = Worker();
  Working(worker, tree);
  t->TreeGotHit(worker);
  EXPECT_FALSE(spot.isAlive);
  Run(0.1);
  GameObject* next = spot.current.get();
  ASSERT_NE(next, nullptr);
  // Only the addresses are compared: the old tree is still being cleared away while its successor
  // already stands on the spot.
  EXPECT_NE(next, &tree);
  EXPECT_TRUE(spot.isAlive);
  for (auto& p : pieces) {
    ASSERT_NE(p.get(), nullptr) << "the old pieces are still there";
    EXPECT_EQ(p.get()->transform().parent(), nullptr);
    EXPECT_TRUE(p.get()->gameObject().activeSelf());
  }
  EXPECT_LT(next->transform().localScale().x, 0.5f) << "the new tree grows in";
  // At 2.6 s after the fall the new tree is fully grown. Trees end at a random size between 0.75
  // and 0.9, unlike rocks, which reach their template's own scale.
  Run(2.5);
  const Vec3 s = next->transform().localScale();
  EXPECT_GE(s.x, 0.75f - 1e-4f);
  EXPECT_LE(s.x, 0.9f + 1e-4f);
  EXPECT_FLOAT_EQ(s.x, s.z);
  // This brings the total to 2.8 s, past both the 2.6 s of the pieces and the 2.75 s of the old
  // tree.
  Run(0.2);
  for (auto& p : pieces) EXPECT_EQ(p.get(), nullptr) << "pieces are gone 2.6 s after the fall";
  EXPECT_EQ(old.get(), nullptr);
}

TEST_F(TreesTest, TheFirstRegrownTreeRepeatsTheInitialTemplateLaterOnesAreRandom) {
  Load();
  auto a = NewTree(1, "TreeA");
  auto b = NewTree(1, "TreeB");
  std::set<std::string> seenLater;
  // Twelve rounds with three later trees each make 36 random picks, so if both templates are
  // equally likely, missing one of them is next to impossible.
  for (int round = 0; round < 12; ++round) {
    Respawner& spot = Spawner({a, b}, 0);
    const std::string initial = Spawned(spot).name();
    std::string previous = initial;
    for (int gen = 0; gen < 4; ++gen) {
      GameObject* tree = spot.current.get();
      ASSERT_NE(tree, nullptr);
      // A regrown tree needs a step to start its controller before it can be struck.
      Step();
      auto* t = tree->GetComponent<TreeController>();
      CharCollector& worker = Worker();
      Working(worker, *tree);
      t->TreeGotHit(worker);
      Run(0.1);
      GameObject* next = spot.current.get();
      ASSERT_NE(next, tree);
      // The first regrowth must repeat the initial template, so its name is compared and kept out
      // of the set. Counting it would let the initial picks alone supply both names.
      if (gen == 0)
        EXPECT_EQ(next->name(), initial);
      else
        seenLater.insert(next->name());
      // Each generation makes its own worker. Removing it keeps 48 of them from piling up on the
      // same place.
      scene.Destroy(&worker.gameObject());
    }
  }
  EXPECT_EQ(seenLater.size(), 2u) << "both templates come up among later trees";
}

TEST_F(TreesTest, ALegacyTreeShowsItsStumpAndTopThenStandsUpAgainInPlace) {
  Load();
  // A Legacy tree takes its comeback time from here, while the 30 s of the spawn point play no
  // part in this test.
  gameplay->treeRespawnTime = 2;
  Respawner& spot = Spawner({LegacyTree(2)}, 30);
  GameObject& tree = Spawned(spot);
  auto* t = tree.GetComponent<TreeController>();
  // These pointers stay valid for the whole test, because a Legacy tree hides and shows its parts
  // and is not replaced.
  GameObject* stump = t->stump.get();
  GameObject* up = t->up.get();
  ASSERT_NE(stump, nullptr);
  ASSERT_NE(up, nullptr);
  CharCollector& player = PlayerCollector();
  const std::size_t from = audio->played().size();
  for (int i = 0; i < 2; ++i) {
    Working(player, tree);
    t->BindToTree(player);
    t->TreeGotHit(player);
  }
  EXPECT_EQ(TimesPlayed("TreeCut", from), 1) << "a Legacy tree sounds its cut at once";
  // The fall happens in two stages: collisions go off with the last hit, while the mesh stays
  // visible until the swap to stump and top a moment later.
  EXPECT_FALSE(tree.GetComponent<Rigidbody>()->detectCollisions);
  EXPECT_TRUE(tree.GetComponent<MeshRenderer>()->enabled());
  Run(0.07);
  EXPECT_FALSE(tree.GetComponent<MeshRenderer>()->enabled());
  EXPECT_FALSE(tree.GetComponent<MeshCollider>()->enabled());
  EXPECT_FALSE(tree.GetComponent<BoxCollider>()->enabled());
  EXPECT_TRUE(stump->activeSelf());
  EXPECT_TRUE(up->activeSelf());
  // Counting the 0.07 s above, this stops at 2.17 s, just short of the comeback at 1.1 x 2 = 2.2
  // s. The next Run goes past it to 2.32 s.
  Run(1.1 * 2 - 0.1);
  EXPECT_EQ(t->treeHP, 0);
  Run(0.15);
  EXPECT_EQ(t->treeHP, 2) << "back with its hit points 1.1 x treeRespawnTime after the fall";
  EXPECT_TRUE(tree.GetComponent<MeshRenderer>()->enabled());
  EXPECT_TRUE(tree.GetComponent<BoxCollider>()->enabled());
  EXPECT_TRUE(tree.GetComponent<Rigidbody>()->detectCollisions);
  EXPECT_FALSE(stump->activeSelf());
  EXPECT_FALSE(spot.isAlive) << "only a fresh tree sets the spot alive";
  // The player was bound before both hits but is listed once, and the entry is still there after
  // the tree has stood up again.
  EXPECT_EQ(t->activeCollecters.size(), 1u);
  EXPECT_FALSE(tree.destroyed());
}

TEST_F(TreesTest, TheTopOfALegacyTreeGoesFiveSecondsAfterTheFall) {
  Load();
  Respawner& spot = Spawner({LegacyTree(1)}, 30);
  GameObject& tree = Spawned(spot);
  auto* t = tree.GetComponent<TreeController>();
  CharCollector& worker = Worker();
  Working(worker, tree);
  t->TreeGotHit(worker);
  // This ends at 4.97 s, just before the top goes. The next Run reaches 5.27 s.
  Run(0.07 + 4.9);
  EXPECT_TRUE(t->up.get()->activeSelf());
  Run(0.3);
  EXPECT_FALSE(t->up.get()->activeSelf());
}

TEST_F(TreesTest, BackgroundTreesSwayEachWithItsOwnSpreadAroundTheGroupValues) {
  Load();
  GameObject& group = scene.CreateObject("Background");
  for (int i = 0; i < 3; ++i) scene.CreateObject("Bg" + std::to_string(i), &group.transform());
  auto& sw = ComponentRegistry::Get().Add<TreeSwinger>(group);
  // The values are set before the Step below, because each tree's own spread is drawn when the
  // component starts.
  sw.swingSpeedX = 2, sw.swingSpeedRandomnessX = 0.5f;
  sw.swingSpeedY = 1, sw.swingSpeedRandomnessY = 0.25f;
  sw.swingMaxAngleX = 6, sw.swingMaxAngleRandomnessX = 1;
  sw.swingMaxAngleY = 3, sw.swingMaxAngleRandomnessY = 0.5f;
  sw.direction = 40, sw.directionRandomness = 10;
  Step();
  ASSERT_EQ(sw.trees.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    const SwingingTree& e = sw.trees[i];
    EXPECT_EQ(e.tree.get(), &group.transform().GetChild(static_cast<int>(i))->gameObject()) << "child order";
    // With a speed of 2 and a randomness of 0.5 a tree may get anything from 1.5 to 2.5. The small
    // addition allows for float rounding.
    EXPECT_NEAR(e.speedX, 2, 0.5f + 1e-5f);
    EXPECT_NEAR(e.speedY, 1, 0.25f + 1e-5f);
    EXPECT_NEAR(e.maxAngleX, 6, 1 + 1e-5f);
    EXPECT_NEAR(e.maxAngleY, 3, 0.5f + 1e-5f);
    EXPECT_NEAR(e.direction, 40, 10 + 1e-5f);
  }
  struct Case {
    bool yAxis;
    double t;
  };
  // This entry has fixed values and no tree, so the angle formula can be checked without the
  // random spread: speeds 2 and 1, greatest angles 6 and 3, direction 40.
  const SwingingTree e(nullptr, 2, 1, 6, 3, 40);
  for (const Case c : {Case{false, 0}, Case{false, 0.5}, Case{true, 0.5}, Case{true, 2.0}}) {
    SCOPED_TRACE(c.t);
    sw.enableYAxisSwinging = c.yAxis;
    const Vec3 a = sw.AnglesAt(e, c.t);
    EXPECT_NEAR(a.x, 6 * std::sin(c.t * 2), 1e-4);
    // With the y axis swinging, t = 0.5 gives x = 6 sin(1), about 5.05, and y = 3 sin(0.5), about
    // 1.44. With it off, y is the fixed direction, 40 here.
    EXPECT_NEAR(a.y, c.yAxis ? 3 * std::sin(c.t * 1) : 40, 1e-4);
    EXPECT_EQ(a.z, 0);
  }
  sw.enableYAxisSwinging = false;
  Step();
  const Vec3 now = EulerAngles(group.transform().GetChild(0)->rotation());
  // The angle read back from a rotation is compared on a scale of 0 to 360, so a negative
  // direction would need 360 added. With these settings the direction lies between 30 and 50.
  EXPECT_NEAR(now.y, sw.trees[0].direction < 0 ? sw.trees[0].direction + 360 : sw.trees[0].direction, 1e-2);
}

TEST_F(TreesTest, TheIslandGrowsItsTreesAndRocksOnItsSpawnPointsAndDumpsThem) {
  Load();
  const auto spots = scene.FindGameObjectsWithTag("Respawner");
  ASSERT_FALSE(spots.empty());
  nlohmann::json out;
  DumpSources(scene, out);
  ASSERT_TRUE(out["trees"].is_array());
  ASSERT_TRUE(out["rocks"].is_array());
  // The sum shows that no spawn point came up empty and that the dump lists no source twice.
  EXPECT_EQ(out["trees"].size() + out["rocks"].size(), spots.size()) << "one source per spawn point";
  EXPECT_GT(out["trees"].size(), 0u);
  EXPECT_GT(out["rocks"].size(), 0u);
  for (GameObject* g : spots) {
    auto* r = g->GetComponent<Respawner>();
    GameObject* made = r->current.get();
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->transform().parent(), &gameplay->world.get()->transform());
    // What was made may be a tree or a rock, so each controller is checked only if present. Either
    // must point back to the spawn point that made it, which is how the spot can learn of its
    // fall.
    if (auto* t = made->GetComponent<TreeController>()) {
      EXPECT_EQ(t->mySpawner.get(), r);
    }
    if (auto* s = made->GetComponent<StoneController>()) {
      EXPECT_EQ(s->mySpawner.get(), r);
    }
  }
  // Both kinds are allowed because the island's own templates decide which trees come up. Just
  // after loading none has been hit, so the hit points must be above zero.
  for (const auto& t : out["trees"]) {
    EXPECT_TRUE(t["kind"] == "New" || t["kind"] == "Legacy");
    EXPECT_GT(t["hp"].get<int>(), 0);
    EXPECT_EQ(t["position"].size(), 3u);
  }
}

}  // namespace
}  // namespace av::testing
