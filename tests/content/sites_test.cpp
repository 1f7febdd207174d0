// The building sites of the real islands, loaded through the real game: every site keeps the layout
// the construction code looks up, the islands grow from one to the next, every site can be walked
// to once the buildings before it stand, and the finished ship sails away with its blocks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "construction/structure_controller.h"
#include "core/ship_controller.h"
#include "core/world_manager.h"
#include "platform/mesh/mesh.h"
#include "platform/nav/nav.h"
#include "platform/physics/physics.h"
#include "platform/render/components.h"
#include "sources/tree_swinger.h"
#include "tests/content/island_helpers.h"
#include "tests/session/session_fixture.h"

namespace av::testing {
namespace {

GameObject* Child(GameObject& o, const char* name) {
  Transform* t = o.transform().Find(name);
  return t ? &t->gameObject() : nullptr;
}

struct Island {
  int number;
  int minBlocks, maxBlocks;  // the ranges do not overlap: every island is bigger than the last
  std::size_t minSites;
  std::set<StructureType> types;  // at least these kinds of building
};

const Island kIslands[] = {
    {1, 150, 215, 7,
     {StructureType::Storage, StructureType::Market, StructureType::Docks, StructureType::Bridge,
      StructureType::Statue, StructureType::Ship, StructureType::Outlet}},
    {2, 220, 319, 8,
     {StructureType::Storage, StructureType::Market, StructureType::WorkerHouse, StructureType::Workshop,
      StructureType::Bridge, StructureType::Docks, StructureType::Ship, StructureType::GoldMine,
      StructureType::Smelter}},
    {3, 320, 420, 10,
     {StructureType::Storage, StructureType::Market, StructureType::WorkerHouse, StructureType::Workshop,
      StructureType::Stable, StructureType::Bridge, StructureType::Docks, StructureType::Ship,
      StructureType::GoldMine, StructureType::Smelter}},
};

void PrintTo(const Island& i, std::ostream* os) { *os << "island " << i.number; }

class SitesTest : public SessionTest {
 protected:
  void LoadIsland(int number) {
    StoreInt("level", number);
    LoadMain();
  }
  // Stores every site of the island as finished and builds the island again, as the next start would.
  void ReloadAllBuilt(int number) {
    Prefs().SetString("structures", AllCompleted(World()));
    gameplay->EndSession();
    Step();
    gameplay->SetupGame(number);
    Run(0.5);
    ASSERT_TRUE(gameplay->world.get());
  }
  GameObject& World() { return *gameplay->world.get(); }
  NavMeshSurface& Nav() { return *gameplay->navMesh.get(); }

  // A point of the navigation mesh inside the site's delivery volume that a path from the spawn
  // point reaches; false when there is none.
  bool Reachable(GameObject& holder, const BoxCollider& box) {
    const Vec3 spawn = gameplay->respawnObject.get()->transform().position();
    for (float fx = -0.4f; fx <= 0.41f; fx += 0.2f)
      for (float fz = -0.4f; fz <= 0.41f; fz += 0.2f) {
        const Vec3 local = box.center + Vec3(fx * box.size.x, -0.5f * box.size.y, fz * box.size.z);
        const Vec3 p = holder.transform().TransformPoint(local);
        Vec3 onMesh;
        if (!Nav().SamplePosition(Vec3(p.x, 0, p.z), onMesh, 0.3f)) continue;
        const auto path = Nav().FindPath(spawn, onMesh);
        if (!path.empty() && glm::length(path.back() - onMesh) < 0.3f) return true;
      }
    return false;
  }
};

class IslandSites : public SitesTest, public ::testing::WithParamInterface<Island> {};
class SailingIsland : public SitesTest, public ::testing::WithParamInterface<int> {};

// ---- the layout the construction code looks up, on every island

TEST_P(IslandSites, EverySiteKeepsTheLayoutTheGameLooksUp) {
  const Island& island = GetParam();
  {
    LoadIsland(island.number);
    std::set<int> uids;
    const auto holders = Tagged(World(), "Structure");
    ASSERT_FALSE(holders.empty());
    // The world restore finds the sites only when they are active at load.
    EXPECT_EQ(RootManager::worldManager->structures.size(), holders.size());

    int blocks = 0;
    std::set<StructureType> types;
    for (GameObject* holder : holders) {
      SCOPED_TRACE(holder->transform().parent()->gameObject().name());
      EXPECT_TRUE(holder->activeInHierarchy());
      const StructureController* s = holder->GetComponent<StructureController>();
      ASSERT_NE(s, nullptr);
      types.insert(s->type);
      EXPECT_EQ(s->uid / 100, island.number) << "uid " << s->uid;
      EXPECT_TRUE(uids.insert(s->uid).second) << "uid " << s->uid << " twice";
      EXPECT_EQ(s->requiredGold, 0);
      ASSERT_NE(TriggerOf(*holder), nullptr);

      // Only blocks, every one a plain tagged model; wood and stone both needed.
      int wood = 0, stone = 0;
      for (Transform* c : holder->transform().children()) {
        GameObject& b = c->gameObject();
        EXPECT_TRUE(b.CompareTag("BuildingWood") || b.CompareTag("BuildingStone")) << b.name();
        EXPECT_NE(b.GetComponent<MeshFilter>(), nullptr) << b.name();
        EXPECT_NE(b.GetComponent<MeshRenderer>(), nullptr) << b.name();
        EXPECT_TRUE(b.GetComponents<Collider>().empty()) << b.name();
        (b.CompareTag("BuildingWood") ? wood : stone) += 1;
      }
      EXPECT_GE(wood, 6);
      EXPECT_GE(stone, 6);
      EXPECT_EQ(s->requiredWood, wood);
      EXPECT_EQ(s->requiredStone, stone);
      blocks += wood + stone;

      // The root's named children with what the completion uses of them.
      GameObject& root = holder->transform().parent()->gameObject();
      GameObject* vfx = Child(root, "VFX");
      ASSERT_NE(vfx, nullptr);
      ASSERT_NE(vfx->GetComponent<ParticleSystem>(), nullptr);
      EXPECT_FALSE(vfx->GetComponent<ParticleSystem>()->playOnAwake);
      for (const char* name : {"BuildingName", "CompletedText", "TextWood", "TextStone"}) {
        GameObject* label = Child(root, name);
        ASSERT_NE(label, nullptr) << name;
        EXPECT_NE(label->GetComponent<TextMeshLabel>(), nullptr) << name;
      }
      EXPECT_EQ(Child(root, "BuildingName")->GetComponent<TextMeshLabel>()->color.a, 0.0f);
      EXPECT_EQ(Child(root, "CompletedText")->GetComponent<TextMeshLabel>()->color.a, 0.0f);
      EXPECT_FALSE(Child(root, "BuildingName")->GetComponent<TextMeshLabel>()->text.empty());
      ASSERT_NE(Child(root, "ConstructionSite"), nullptr);
      EXPECT_NE(Child(root, "ConstructionSite")->GetComponent<MeshRenderer>(), nullptr);
      for (const char* name : {"Makyaj", "WoodIcon", "StoneIcon", "SpawnPoint"})
        EXPECT_NE(Child(root, name), nullptr) << name;
      GameObject* collision = Child(root, "Collision");
      ASSERT_NE(collision, nullptr);
      int solids = 0;
      for (BoxCollider* b : collision->GetComponentsInChildren<BoxCollider>(true)) solids += b->isTrigger ? 0 : 1;
      EXPECT_GE(solids, 1);
      // A bridge or docks opens the way on: it unlocks ground the player stands on.
      if (s->type == StructureType::Bridge || s->type == StructureType::Docks) {
        GameObject* unlocks = Child(root, "EnableThese");
        ASSERT_NE(unlocks, nullptr);
        int ground = 0;
        for (BoxCollider* b : unlocks->GetComponentsInChildren<BoxCollider>(true))
          ground += !b->isTrigger && b->gameObject().CompareTag("Platform") ? 1 : 0;
        EXPECT_GE(ground, 1);
      }
      // A fresh island: nothing built, nothing unlocked, the counters read 0 of what is needed.
      EXPECT_FALSE(s->isCompleted);
      EXPECT_FALSE(collision->activeInHierarchy());
      if (GameObject* unlocks = Child(root, "EnableThese")) {
        EXPECT_FALSE(unlocks->activeInHierarchy());
      }
      EXPECT_EQ(s->textWoodMesh.get()->text, "0/" + std::to_string(wood) + " Wood");
      for (Transform* c : holder->transform().children()) EXPECT_FALSE(c->gameObject().activeSelf());
    }
    for (StructureType t : island.types) EXPECT_TRUE(types.count(t)) << EnumName(t);
    EXPECT_GE(blocks, island.minBlocks);
    EXPECT_LE(blocks, island.maxBlocks);
    EXPECT_GE(holders.size(), island.minSites);

    // One finishing volume, unlocked by the ship's site, whose grandparent holds the ship that sails.
    const auto finish = Tagged(World(), "FinishLevel");
    ASSERT_EQ(finish.size(), 1u);
    Transform* unlocks = finish[0]->transform().parent();
    ASSERT_EQ(unlocks->gameObject().name(), "EnableThese");
    Transform* ship = unlocks->parent()->Find("Ship");
    ASSERT_NE(ship, nullptr);
    EXPECT_NE(ship->gameObject().GetComponent<ShipController>(), nullptr);
    ASSERT_NE(ship->gameObject().GetComponent<StructureController>(), nullptr);
    EXPECT_EQ(ship->gameObject().GetComponent<StructureController>()->type, StructureType::Ship);
    EXPECT_TRUE(TriggerOf(*finish[0]) != nullptr);
  }
}

// ---- the island opens up as it is built

TEST_F(SitesTest, TheFirstIslandOpensUpBehindTheBridge) {
  LoadIsland(1);
  std::map<StructureType, bool> reachable;
  for (GameObject* holder : Tagged(World(), "Structure"))
    reachable[holder->GetComponent<StructureController>()->type] = Reachable(*holder, *TriggerOf(*holder));
  EXPECT_TRUE(reachable[StructureType::Storage]);
  EXPECT_TRUE(reachable[StructureType::Market]);
  EXPECT_TRUE(reachable[StructureType::Statue]);
  EXPECT_TRUE(reachable[StructureType::Bridge]);
  EXPECT_FALSE(reachable[StructureType::Docks]);
  EXPECT_FALSE(reachable[StructureType::Ship]);
}

TEST_P(IslandSites, WithEverythingBuiltEverySiteAndTheShipCanBeWalkedTo) {
  const Island& island = GetParam();
  {
    LoadIsland(island.number);
    ReloadAllBuilt(island.number);
    for (GameObject* holder : Tagged(World(), "Structure")) {
      const StructureController* s = holder->GetComponent<StructureController>();
      SCOPED_TRACE(std::string(EnumName(s->type)) + " " + std::to_string(s->uid));
      EXPECT_TRUE(s->isCompleted);
      EXPECT_TRUE(Reachable(*holder, *TriggerOf(*holder)));
    }
    GameObject* finish = Tagged(World(), "FinishLevel")[0];
    EXPECT_TRUE(finish->activeInHierarchy());
    EXPECT_TRUE(Reachable(*finish, *TriggerOf(*finish)));
  }
}

// Every island sways a grove of background trees, on its ground and clear of everything the player
// walks to: the start, the sites (with the pads they unlock) and the spawn points of trees and rocks.
TEST_P(IslandSites, BackgroundTreesSwayClearOfWhereThePlayerGoes) {
  const Island& island = GetParam();
  LoadIsland(island.number);
  std::vector<TreeSwinger*> swingers;
  Walk(World(), [&](GameObject& o) {
    if (auto* t = o.GetComponent<TreeSwinger>()) swingers.push_back(t);
  });
  ASSERT_FALSE(swingers.empty());
  std::vector<std::pair<GameObject*, Quat>> swayed;
  for (TreeSwinger* t : swingers) {
    EXPECT_GE(t->trees.size(), 2u);
    EXPECT_EQ(t->trees.size(), static_cast<std::size_t>(t->transform().childCount()));
    for (const SwingingTree& tree : t->trees) swayed.emplace_back(tree.tree.get(), tree.tree.get()->transform().rotation());
  }
  Run(0.5);
  int moved = 0;
  for (auto& [tree, before] : swayed) moved += std::abs(glm::dot(before, tree->transform().rotation())) < 0.99999f;
  EXPECT_EQ(moved, static_cast<int>(swayed.size())) << "every swayed tree moves";

  // What the player walks to, as points with a radius kept clear around them.
  std::vector<std::pair<Vec3, float>> kept = {{gameplay->respawnObject.get()->transform().position(), 3.0f}};
  for (GameObject* site : Tagged(World(), "Structure")) {
    const BoxCollider* box = TriggerOf(*site);
    const Vec3 half = box ? box->size * 0.5f * site->transform().lossyScale() : Vec3(1.5f);
    kept.push_back({site->transform().TransformPoint(box ? box->center : Vec3(0)), std::max(half.x, half.z) + 1.0f});
  }
  for (const char* tag : {"InteractionZone", "Respawner", "RewardedBenefit"})
    for (GameObject* o : Tagged(World(), tag)) kept.push_back({o->transform().position(), 2.0f});
  for (auto& [tree, rotation] : swayed) {
    const Vec3 p = tree->transform().position();
    SCOPED_TRACE(tree->name());
    bool onGround = false;
    for (const RaycastHit& h : Physics::RaycastAll(p + Vec3(0, 1, 0), Vec3(0, -1, 0), 1.5f))
      onGround = onGround || (h.gameObject && h.gameObject->CompareTag("Platform"));
    EXPECT_TRUE(onGround) << "stands on the island";
    for (const auto& [at, radius] : kept) EXPECT_GT(std::hypot(p.x - at.x, p.z - at.z), radius) << "clear of " << at.x << ", " << at.z;
  }
}

// Island 3 sails only with every building up: each restored site counts towards the win check.
TEST_F(SitesTest, OnTheThirdIslandEveryBuiltSiteCountsForTheWin) {
  LoadIsland(3);
  const int sites = static_cast<int>(RootManager::worldManager->structures.size());
  EXPECT_STREQ(WinCheckRefusal(3, gameplay->totalStructureBuilt, sites, 2), GamePlayManager::kFinishBuildingsText);
  ReloadAllBuilt(3);
  EXPECT_EQ(static_cast<int>(RootManager::worldManager->structures.size()), sites);
  EXPECT_EQ(gameplay->totalStructureBuilt, sites);
  EXPECT_EQ(WinCheckRefusal(3, gameplay->totalStructureBuilt, sites, 2), nullptr);
}

// ---- the finished ship sails with its blocks and the player

// (Island 3 also wants two mounts before the ship sails.)
TEST_P(SailingIsland, TheFinishedShipSailsAwayWithItsBlocksAndThePlayer) {
  LoadIsland(GetParam());
  ReloadAllBuilt(GetParam());
  GameObject* finish = Tagged(World(), "FinishLevel")[0];
  Transform& ship = *finish->transform().parent()->parent()->Find("Ship");
  const int blocks = ship.childCount();
  ASSERT_GT(blocks, 0);
  for (Transform* b : ship.children()) EXPECT_TRUE(b->gameObject().activeInHierarchy());
  const Vec3 shipStart = ship.position();
  const Vec3 blockStart = ship.GetChild(0)->position();

  // The player steps from the pier end into the finishing volume.
  gameplay->StartGame();
  const BoxCollider& volume = *TriggerOf(*finish);
  const Vec3 pierEnd = finish->transform().TransformPoint(volume.center - Vec3(volume.size.x * 0.4f, 0, 0));
  Player().transform().setPosition(Vec3(pierEnd.x, 0.02f, pierEnd.z));
  Run(0.5);
  ASSERT_TRUE(gameplay->levelFinishInProgress);
  Run(3.0);
  EXPECT_EQ(Player().transform().parent(), &ship);
  EXPECT_EQ(ship.childCount(), blocks + 1);  // the blocks and the player
  const Vec3 sailed = ship.position() - shipStart;
  EXPECT_GT(glm::dot(sailed, ship.parent()->forward()), 5.0f);
  EXPECT_NEAR(glm::length(ship.GetChild(0)->position() - blockStart), glm::length(sailed), 0.6f);
}

INSTANTIATE_TEST_SUITE_P(Islands, IslandSites, ::testing::ValuesIn(kIslands),
                         [](const ::testing::TestParamInfo<Island>& i) { return "Island" + std::to_string(i.param.number); });
INSTANTIATE_TEST_SUITE_P(Islands, SailingIsland, ::testing::Values(1, 2),
                         [](const ::testing::TestParamInfo<int>& i) { return "Island" + std::to_string(i.param); });

}  // namespace
}  // namespace av::testing
