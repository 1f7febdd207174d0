// The goods of the real islands, loaded through the real game with everything built: every market
// has its vendor, board and a landing area for its coins on open ground; every storage has a drop
// zone whose lanes lie beside its volume; islands 2 and 3 have a gold mine whose cart piles its loads
// where the player can walk, and a smelter with an input area and a tray to walk to.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "construction/structure_controller.h"
#include "core/world_manager.h"
#include "platform/anim/anim.h"
#include "platform/nav/nav.h"
#include "platform/physics/physics.h"
#include "platform/render/components.h"
#include "sources/drop_zone_controller.h"
#include "sources/market_controller.h"
#include "sources/mine_cart_controller.h"
#include "sources/smelter_controller.h"
#include "tests/content/island_helpers.h"
#include "tests/session/session_fixture.h"

namespace av::testing {
namespace {

constexpr float kPlayerRadius = 0.35f;
constexpr float kPieceRadius = 0.3f;

// Whether a world point lies inside the box, grown by `margin` world units on every side.
bool Inside(const BoxCollider& box, Vec3 p, float margin) {
  const Transform& t = box.gameObject().transform();
  const Vec3 local = t.InverseTransformPoint(p);
  const Vec3 scale = glm::abs(t.lossyScale());
  const Vec3 half = box.size * 0.5f + Vec3(margin) / scale;
  const Vec3 d = glm::abs(local - box.center);
  return d.x <= half.x && d.y <= half.y && d.z <= half.z;
}

class GoodsContent : public SessionTest, public ::testing::WithParamInterface<int> {
 protected:
  // Island `number` with every site finished, as the next start after building them all.
  void LoadBuilt(int number) {
    StoreInt("level", number);
    LoadMain();
    Prefs().SetString("structures", AllCompleted(World()));
    gameplay->EndSession();
    Step();
    gameplay->SetupGame(number);
    Run(0.5);
    ASSERT_TRUE(gameplay->world.get());
  }
  GameObject& World() { return *gameplay->world.get(); }
  NavMeshSurface& Nav() { return *gameplay->navMesh.get(); }

  // A point the player can walk to from the spawn point and stand on: on the navigation mesh,
  // over a ground tile, clear of every solid collider.
  ::testing::AssertionResult Standable(Vec3 p) {
    const Vec3 spawn = gameplay->respawnObject.get()->transform().position();
    Vec3 onMesh;
    if (!Nav().SamplePosition(Vec3(p.x, 0, p.z), onMesh, 0.3f))
      return ::testing::AssertionFailure() << "(" << p.x << ", " << p.z << ") is off the walkable area";
    const auto path = Nav().FindPath(spawn, onMesh);
    if (path.empty() || glm::length(path.back() - onMesh) > 0.3f)
      return ::testing::AssertionFailure() << "(" << p.x << ", " << p.z << ") cannot be walked to";
    bool ground = false;
    for (const RaycastHit& h : Physics::RaycastAll(Vec3(p.x, 3, p.z), Vec3(0, -1, 0), 6, kAllLayers, false))
      ground = ground || (h.gameObject && h.gameObject->CompareTag("Platform"));
    if (!ground) return ::testing::AssertionFailure() << "(" << p.x << ", " << p.z << ") is over no ground";
    for (BoxCollider* b : World().GetComponentsInChildren<BoxCollider>()) {
      if (b->isTrigger || b->gameObject().CompareTag("Platform")) continue;
      if (Inside(*b, Vec3(p.x, 0.5f, p.z), 0))
        return ::testing::AssertionFailure() << "(" << p.x << ", " << p.z << ") is inside " << b->gameObject().name();
    }
    return ::testing::AssertionSuccess();
  }
  // No tree, rock or unfinished site volume reaches a player standing at `p`.
  ::testing::AssertionResult ClearOfWork(Vec3 p) {
    for (BoxCollider* b : World().GetComponentsInChildren<BoxCollider>()) {
      if (!b->isTrigger) continue;
      GameObject& o = b->gameObject();
      const bool work = o.CompareTag("TreeTrigger") || o.CompareTag("StoneTrigger");
      if (work && Inside(*b, Vec3(p.x, 0.5f, p.z), kPlayerRadius))
        return ::testing::AssertionFailure() << "(" << p.x << ", " << p.z << ") is in the volume of " << o.name()
                                             << " at (" << o.transform().position().x << ", "
                                             << o.transform().position().z << ")";
    }
    return ::testing::AssertionSuccess();
  }
  // Centre and corners of a square of half side `half` around `c`.
  static std::vector<Vec3> Square(Vec3 c, Vec3 right, Vec3 forward, float half) {
    std::vector<Vec3> out{c};
    for (float a : {-1.0f, 1.0f})
      for (float b : {-1.0f, 1.0f}) out.push_back(c + right * (a * half) + forward * (b * half));
    return out;
  }
};

TEST_P(GoodsContent, EveryMarketHasItsVendorBoardAndACoinLandingAreaOnOpenGround) {
  LoadBuilt(GetParam());
  const auto markets = World().GetComponentsInChildren<MarketController>();
  ASSERT_EQ(markets.size(), 1u);
  for (MarketController* m : markets) {
    ASSERT_NE(m->marketBuyer.get(), nullptr);
    Animator* vendor = m->vendorAnim.get();
    ASSERT_NE(vendor, nullptr);
    EXPECT_TRUE(vendor->HasParameter("Buying"));
    EXPECT_TRUE(vendor->HasParameter("Bought"));
    EXPECT_NE(m->marketVfx.get(), nullptr);
    // Wood and stone, then the produce of the island's farm where it has one.
    const std::vector<ResourceType> kinds[] = {{ResourceType::Wood, ResourceType::Stone},
                                               {ResourceType::Wood, ResourceType::Stone, ResourceType::Corn},
                                               {ResourceType::Wood, ResourceType::Stone, ResourceType::Carrot}};
    std::vector<ResourceType> rows;
    for (const VendorBuy& row : m->marketBuying) rows.push_back(row.buying);
    EXPECT_EQ(rows, kinds[GetParam() - 1]);
    for (const VendorBuy& row : m->marketBuying) {
      ASSERT_NE(row.text.get(), nullptr);
      EXPECT_EQ(row.text->text, MarketController::BoardLabel(row.payingEvery));
      EXPECT_NE(row.icon.get(), nullptr);
      EXPECT_GE(row.payingEvery, 1);
      EXPECT_GE(row.payingThis, 1);
    }
    // The player sells standing in the volume, in front of the counter.
    BoxCollider* volume = TriggerOf(m->gameObject());
    ASSERT_NE(volume, nullptr);
    EXPECT_TRUE(Standable(m->transform().TransformPoint(volume->center)));
    // Coins land in a square of 1.5 around the target, where the player can walk over them but not
    // while selling.
    Transform& parent = *m->transform().parent();
    const Vec3 target = parent.TransformPoint(Vec3(m->coinDropTarget.x, 0, m->coinDropTarget.z));
    for (const Vec3& p : Square(target, parent.right(), parent.forward(), MarketController::kCoinSpread)) {
      EXPECT_TRUE(Standable(p));
      EXPECT_TRUE(ClearOfWork(p));
      EXPECT_FALSE(Inside(*volume, Vec3(p.x, 0.5f, p.z), kPlayerRadius + 0.4f)) << "a coin under the seller";
    }
  }
}

TEST_P(GoodsContent, EveryStorageHasADropZoneWithItsLanesBesideItsVolume) {
  LoadBuilt(GetParam());
  const auto zones = Tagged(World(), "DropZone");
  ASSERT_EQ(zones.size(), 1u);
  ASSERT_EQ(RootManager::worldManager->dropZones.size(), zones.size()) << "found at the restore";
  for (GameObject* o : zones) {
    DropZoneController* z = o->GetComponent<DropZoneController>();
    ASSERT_NE(z, nullptr);
    EXPECT_EQ(o->transform().childCount(), 0) << "a zone's children are its pieces only";
    EXPECT_EQ(RootManager::worldManager->GetActiveStorage(), 0);
    BoxCollider* volume = TriggerOf(*o);
    ASSERT_NE(volume, nullptr);
    EXPECT_TRUE(Standable(o->transform().TransformPoint(volume->center)));
    EXPECT_TRUE(ClearOfWork(o->transform().TransformPoint(volume->center)));
    for (ResourceType kind : {ResourceType::Wood, ResourceType::Stone, ResourceType::Gold})
      for (int slot : {0, 7, 14}) {
        SCOPED_TRACE(std::string(EnumName(kind)) + " slot " + std::to_string(slot));
        const Vec3 p = o->transform().TransformPoint(z->SlotOf(kind, slot));
        EXPECT_TRUE(Standable(p));
        // Unloading never picks the load straight up again.
        EXPECT_FALSE(Inside(*volume, p, kPlayerRadius + kPieceRadius));
      }
  }
}

TEST_P(GoodsContent, TheGoldMinesCartPilesWhereThePlayerCanWalkAndItsPanelStands) {
  const int island = GetParam();
  LoadBuilt(island);
  const auto carts = World().GetComponentsInChildren<MineCartController>();
  if (island == 1) {
    EXPECT_TRUE(carts.empty());
    return;
  }
  ASSERT_EQ(carts.size(), 1u);
  MineCartController& c = *carts[0];
  ASSERT_NE(c.cartDropPointTransform.get(), nullptr);
  ASSERT_NE(c.mineInfoPoint.get(), nullptr);
  ASSERT_TRUE(c.whatIsThisMining);
  ASSERT_TRUE(c.infoPrefab);
  Step();
  EXPECT_EQ(c.Status(), "Cart Moving...");
  EXPECT_NE(c.infoPanel.get(), nullptr);
  EXPECT_GT(c.mineStorageCapacity, 0);
  for (int slot = 0; slot < c.mineStorageCapacity; slot += 3) {
    SCOPED_TRACE("pile slot " + std::to_string(slot));
    const Vec3 p = c.SlotPosition(slot);
    EXPECT_TRUE(Standable(p));
    EXPECT_TRUE(ClearOfWork(p));
  }
  // A load holds pieces only, none of them pickable before it is tipped out.
  const Template& load = *c.whatIsThisMining.get();
  ASSERT_FALSE(load.root.children.empty());
  for (const TemplateNode& n : load.root.children) EXPECT_EQ(n.tag.value_or("Untagged"), "Untagged") << n.name;
}

TEST_P(GoodsContent, TheSmelterHasItsLineAnInputAreaAndATrayToWalkTo) {
  const int island = GetParam();
  LoadBuilt(island);
  const auto smelters = World().GetComponentsInChildren<SmelterController>();
  if (island == 1) {
    EXPECT_TRUE(smelters.empty());
    return;
  }
  ASSERT_EQ(smelters.size(), 1u);
  SmelterController& s = *smelters[0];
  EXPECT_TRUE(s.gameObject().CompareTag("SmelterController"));
  ASSERT_EQ(s.smelterTravelPoints.size(), 5u);
  ASSERT_NE(s.inputDropPoint.get(), nullptr);
  ASSERT_NE(s.smelterVfx.get(), nullptr);
  BoxCollider* input = TriggerOf(s.gameObject());
  ASSERT_NE(input, nullptr);
  EXPECT_TRUE(Standable(s.transform().TransformPoint(input->center)));
  EXPECT_TRUE(ClearOfWork(s.transform().TransformPoint(input->center)));
  // Coins drop around the last waypoint: x from −0.4 to 0.25, z within 0.7 of it.
  const Vec3 w4 = s.smelterTravelPoints[4]->transform().position();
  for (float dx : {-0.4f, 0.25f})
    for (float dz : {-0.7f, 0.0f, 0.7f}) {
      const Vec3 p = w4 + s.transform().right() * dx + s.transform().forward() * dz;
      EXPECT_TRUE(Standable(p));
      EXPECT_FALSE(Inside(*input, Vec3(p.x, 0.5f, p.z), kPlayerRadius + 0.4f)) << "the tray is apart from the input";
    }
}

INSTANTIATE_TEST_SUITE_P(Islands, GoodsContent, ::testing::Values(1, 2, 3),
                         [](const ::testing::TestParamInfo<int>& i) { return "Island" + std::to_string(i.param); });

}  // namespace
}  // namespace av::testing
