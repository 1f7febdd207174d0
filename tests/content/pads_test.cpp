// The purchase pads and gifts of the real islands: what each sells is real content (the catalogue's
// items, its own mount, a bot), prices rise from island to island, every pad and gift can be walked
// to, and none stands where the walks between the island's places go (nor closes one), so that
// walking from one place to another never opens a popup by accident.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "character/item_manager.h"
#include "character/mount.h"
#include "construction/interaction_zone.h"
#include "construction/structure_controller.h"
#include "core/world_manager.h"
#include "platform/nav/nav.h"
#include "platform/physics/physics.h"
#include "sources/respawner.h"
#include "tests/content/island_helpers.h"
#include "tests/session/session_fixture.h"

namespace av::testing {
namespace {

constexpr int kIslands = 3;
constexpr float kWalkerRadius = 0.35f;

// The horizontal rectangle a box trigger covers in the world (boxes of pads and gifts stand upright).
struct Area {
  Vec2 min, max;
  bool Overlaps(const Area& o) const { return min.x < o.max.x && o.min.x < max.x && min.y < o.max.y && o.min.y < max.y; }
  Area Grown(float by) const { return {min - Vec2(by), max + Vec2(by)}; }
  Vec2 Centre() const { return (min + max) * 0.5f; }
};

Area AreaOf(const BoxCollider& b) {
  const Transform& t = b.transform();
  Area a{{1e9f, 1e9f}, {-1e9f, -1e9f}};
  for (float sx : {-0.5f, 0.5f})
    for (float sz : {-0.5f, 0.5f}) {
      const Vec3 p = t.TransformPoint(b.center + Vec3(sx * b.size.x, 0, sz * b.size.z));
      a.min = glm::min(a.min, Vec2(p.x, p.z));
      a.max = glm::max(a.max, Vec2(p.x, p.z));
    }
  return a;
}

// Whether the segment a-b passes through the rectangle.
bool Crosses(Vec2 a, Vec2 b, const Area& r) {
  const int steps = std::max(2, static_cast<int>(glm::length(b - a) / 0.1f));
  for (int i = 0; i <= steps; ++i) {
    const Vec2 p = a + (b - a) * (static_cast<float>(i) / static_cast<float>(steps));
    if (p.x >= r.min.x && p.x <= r.max.x && p.y >= r.min.y && p.y <= r.max.y) return true;
  }
  return false;
}

class PadsTest : public SessionTest {
 protected:
  // Island `number` as a player finds it with every building standing: an island left behind (the
  // store has reached a later one) stands finished.
  void LoadBuilt(int number) {
    if (!gameplay) {
      StoreInt("level", 9);
      LoadMain();
    }
    gameplay->EndSession();
    Step();
    levels->InitWithLevel(number);
    gameplay->SetupGame(number);
    Run(0.5);
    ASSERT_TRUE(gameplay->world.get());
  }
  GameObject& World() { return *gameplay->world.get(); }
  NavMeshSurface& Nav() { return *gameplay->navMesh.get(); }
  std::vector<InteractionZone*> Pads() {
    std::vector<InteractionZone*> out;
    Walk(World(), [&](GameObject& o) {
      if (auto* z = o.GetComponent<InteractionZone>()) out.push_back(z);
    });
    return out;
  }
  // The walkable point nearest to `p`, when there is one close by.
  std::optional<Vec3> OnMesh(Vec3 p, float within = 1.5f) {
    Vec3 out;
    if (!Nav().SamplePosition(p, out, within)) return std::nullopt;
    return out;
  }
  // Where a walk from the spawn point to the volume ends: the walkable point just outside its edge
  // that a path from the spawn reaches, nearest the spawn (a building's middle is solid, its roof is
  // not where anyone walks; pads and gifts are cut out of the walkable ground, so paths go around
  // them and a walk onto one takes its last step by hand).
  std::optional<Vec3> Approach(const Area& a) {
    const Vec3 spawn = gameplay->respawnObject.get()->transform().position();
    std::optional<Vec3> best;
    const Area ring = a.Grown(0.6f);
    for (int i = 0; i < 32; ++i) {
      const float t = static_cast<float>(i % 8) / 8.0f;
      const Vec2 lo = ring.min, hi = ring.max;
      const Vec2 p = i < 8    ? Vec2(glm::mix(lo.x, hi.x, t), lo.y)
                     : i < 16 ? Vec2(hi.x, glm::mix(lo.y, hi.y, t))
                     : i < 24 ? Vec2(glm::mix(hi.x, lo.x, t), hi.y)
                              : Vec2(lo.x, glm::mix(hi.y, lo.y, t));
      auto on = OnMesh(Vec3(p.x, spawn.y, p.y), 0.5f);
      if (!on) continue;
      const auto path = Nav().FindPath(spawn, *on);
      if (path.empty() || glm::length(path.back() - *on) > 0.3f) continue;
      if (!best || glm::length(*on - spawn) < glm::length(*best - spawn)) best = on;
    }
    return best;
  }
  // The places a player walks between: the spawn point, every site's delivery volume, every tree
  // and rock spot, every drop zone, market and smelter volume. Each must be reachable.
  std::vector<std::pair<std::string, Vec3>> Places() {
    std::vector<std::pair<std::string, Vec3>> out;
    out.push_back({"spawn", gameplay->respawnObject.get()->transform().position()});
    Walk(World(), [&](GameObject& o) {
      if (!o.activeInHierarchy()) return;
      std::string what;
      if (o.GetComponent<StructureController>()) what = "site " + o.transform().parent()->gameObject().name();
      if (o.GetComponent<Respawner>()) what = "source " + o.name();
      if (o.CompareTag("DropZone") || o.CompareTag("SmelterController") || o.CompareTag("FinishLevel"))
        what = o.tag() + " " + o.name();
      if (what.empty()) return;
      const Vec3 at = o.transform().position();
      Area a{{at.x - 0.3f, at.z - 0.3f}, {at.x + 0.3f, at.z + 0.3f}};
      if (BoxCollider* b = TriggerOf(o)) a = AreaOf(*b);
      const auto on = Approach(a);
      EXPECT_TRUE(on.has_value()) << what << " cannot be walked to";
      if (on) out.push_back({what, *on});
    });
    return out;
  }
};

class IslandPads : public PadsTest, public ::testing::WithParamInterface<int> {};

TEST_P(IslandPads, EveryPadSellsRealContentAndCanBeWalkedTo) {
  LoadBuilt(GetParam());
  const ItemManager* items = RootManager::itemManager;
  ASSERT_NE(items, nullptr);
  const std::vector<InteractionZone*> pads = Pads();
  EXPECT_FALSE(pads.empty());
  for (InteractionZone* z : pads) {
    SCOPED_TRACE(z->gameObject().name() + " (" + std::string(EnumName(z->type)) + ")");
    EXPECT_TRUE(z->gameObject().activeInHierarchy() || z->isPurchased);
    EXPECT_TRUE(z->gameObject().CompareTag("InteractionZone"));
    ASSERT_NE(TriggerOf(z->gameObject()), nullptr);
    EXPECT_TRUE(Approach(AreaOf(*TriggerOf(z->gameObject()))).has_value());
    EXPECT_NE(z->reqGoldText.get(), nullptr);
    EXPECT_NE(z->cachedCoinIcon.get(), nullptr);
    switch (z->type) {
      case InteractionType::Purchase_Item:
        EXPECT_NE(items->SelectItem(z->uid, z->primaryItemType), nullptr) << "no item " << z->uid;
        EXPECT_NE(z->displayedItem(), nullptr);
        EXPECT_NE(z->boughtObject.get(), nullptr);
        break;
      case InteractionType::Purchase_Mount: {
        Mount* m = z->gameObject().GetComponentInChildren<Mount>(true);
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(m->uid, z->uid);  // the store keeps the mount's uid and gives it back to its pad
        EXPECT_FALSE(m->name.empty());
        break;
      }
      case InteractionType::Purchase_Worker:
        EXPECT_NE(z->gameObject().GetComponentInChildren<NavMeshAgent>(true), nullptr);
        break;
      default:
        EXPECT_GE(z->maxUpgrade, 2);
        EXPECT_GE(z->upgradePerLevel, 1);
        break;
    }
    if (z->type != InteractionType::Purchase_Item || !z->isRewardedZone) {
      EXPECT_GT(z->reqBaseGold, 0);
    }
  }
  // One gift on every island, where a player can walk.
  std::vector<GameObject*> gifts;
  Walk(World(), [&](GameObject& o) {
    if (o.CompareTag("RewardedBenefit")) gifts.push_back(&o);
  });
  ASSERT_EQ(gifts.size(), 1u);
  EXPECT_TRUE(Approach(AreaOf(*TriggerOf(*gifts[0]))).has_value());
}

TEST_P(IslandPads, NoPadOrGiftStandsOnTheWalksBetweenTheIslandsPlaces) {
  LoadBuilt(GetParam());
  struct Stop {
    std::string name;
    Area area;
  };
  std::vector<Stop> stops;
  for (InteractionZone* z : Pads())
    if (z->gameObject().activeInHierarchy())
      stops.push_back({z->gameObject().name(), AreaOf(*TriggerOf(z->gameObject())).Grown(kWalkerRadius)});
  Walk(World(), [&](GameObject& o) {
    if (o.CompareTag("RewardedBenefit")) stops.push_back({"gift", AreaOf(*TriggerOf(o)).Grown(kWalkerRadius)});
  });
  // No two of them share ground.
  for (std::size_t i = 0; i < stops.size(); ++i)
    for (std::size_t j = i + 1; j < stops.size(); ++j)
      EXPECT_FALSE(stops[i].area.Overlaps(stops[j].area)) << stops[i].name << " and " << stops[j].name;
  const auto places = Places();
  ASSERT_GE(places.size(), 5u);
  for (std::size_t i = 0; i < places.size(); ++i)
    for (std::size_t j = i + 1; j < places.size(); ++j) {
      const auto path = Nav().FindPath(places[i].second, places[j].second);
      // The cut-out pads never close a way: every place can still be walked to from every other.
      EXPECT_FALSE(path.empty()) << "no walk from " << places[i].first << " to " << places[j].first;
      for (std::size_t k = 1; k < path.size(); ++k)
        for (const Stop& s : stops)
          EXPECT_FALSE(Crosses({path[k - 1].x, path[k - 1].z}, {path[k].x, path[k].z}, s.area))
              << "the walk from " << places[i].first << " to " << places[j].first << " crosses " << s.name;
    }
}

INSTANTIATE_TEST_SUITE_P(Islands, IslandPads, ::testing::Range(1, kIslands + 1),
                         [](const ::testing::TestParamInfo<int>& i) { return "Island" + std::to_string(i.param); });

// Coins earned on a later island are worth more: what each kind of pad asks for at the start rises.
TEST_F(PadsTest, PricesRiseFromIslandToIsland) {
  std::map<int, std::map<InteractionType, int>> cheapest;
  for (int island = 1; island <= kIslands; ++island) {
    SCOPED_TRACE("island " + std::to_string(island));
    LoadBuilt(island);
    for (InteractionZone* z : Pads()) {
      if (z->isRewardedZone) continue;
      auto& c = cheapest[island];
      auto it = c.find(z->type);
      if (it == c.end() || z->reqBaseGold < it->second) c[z->type] = z->reqBaseGold;
    }
  }
  for (int island = 2; island <= kIslands; ++island)
    for (auto [type, price] : cheapest[island]) {
      auto before = cheapest[island - 1].find(type);
      if (before == cheapest[island - 1].end()) continue;
      EXPECT_GT(price, before->second) << EnumName(type) << " on island " << island;
    }
}

}  // namespace
}  // namespace av::testing
