// Dig zones and the shovel: the zone swaps the axe for the shovel and back, whatever leaves it; the
// blade scoops a loose clod, lifts it and tosses it away.
#include "tests/farms/farms_fixture.h"

namespace av::testing {
namespace {

// Puts one dig zone where the farm tests put their farm, on the same test ground. The player
// begins outside it, at kOutside, so a test walks in with StandAt.
class DigZoneTest : public FarmsTest {
 protected:
  DigZoneController& MakeZone() {
    nlohmann::json zone = {{"template", "Prefabs/Farm/DigZone"}};
    // Kept in the fixture so the template lives as long as the test; a second call replaces it.
    zoneTemplate = Parse(zone, "TestDigZone");
    GameObject& o = Instantiate(*zoneTemplate, scene, kFarmAt, QuatIdentity());
    Step();
    return *o.GetComponent<DigZoneController>();
  }
  std::shared_ptr<const Template> zoneTemplate;
};

TEST_F(DigZoneTest, LeavingAlwaysRestoresTheAxeAndTheWalkEvenWithAnotherColliderInside) {
  DigZoneController& zone = MakeZone();
  // 1.2 m off the centre along z is still inside the zone, and leaves the centre free for the
  // visitor.
  StandAt(kFarmAt + Vec3(0, 0, 1.2f), 0.1);
  EXPECT_EQ(Tool(), "Shovel");
  EXPECT_TRUE(movement->isDigging);
  EXPECT_FLOAT_EQ(movement->activeMoveSpeed, CharMovement::defaultMoveSpeed);
  // Something else passes through while the player digs on.
  GameObject& visitor = scene.CreateObject("Visitor");
  auto& box = ComponentRegistry::Get().Add<BoxCollider>(visitor);
  visitor.transform().setPosition(kFarmAt);
  ComponentRegistry::Get().Add<Rigidbody>(visitor).isKinematic = true;
  Run(0.1);
  EXPECT_EQ(Tool(), "Shovel") << "the zone keeps the player it has";
  // Digging left the speed at its default, so without this change the last speed check would pass
  // even if leaving never wrote it.
  movement->activeMoveSpeed = 2;  // slowed by something else meanwhile
  box.setEnabled(false);          // the visitor leaves; the player is still inside
  Run(0.1);
  EXPECT_EQ(Tool(), "Axe");
  EXPECT_FALSE(movement->isDigging);
  EXPECT_FLOAT_EQ(movement->activeMoveSpeed, CharMovement::defaultMoveSpeed);
  EXPECT_EQ(zone.movement.get(), movement);
}

TEST_F(DigZoneTest, TheShovelLiftsAClodAndTossesItAway) {
  MakeZone();
  GameObject* shovel = equipments->GetItem(EquipmentTypeSecondary::Shovel);
  ASSERT_NE(shovel, nullptr);
  ASSERT_NE(shovel->GetComponent<Shovel>(), nullptr);
  std::vector<GameObject*> clods = scene.FindGameObjectsWithTag("Dirt");
  ASSERT_FALSE(clods.empty());
  GameObject& clod = *clods.front();
  Collider* clodCollider = clod.GetComponent<Collider>();
  // Calls the handler directly, so the scoop depends on neither a swing nor a real contact.
  shovel->GetComponent<Shovel>()->OnTriggerEnter(*clodCollider);
  // Layer 0 does not meet the tool layer, so a carried clod is out of the blade's reach.
  EXPECT_EQ(clod.layer(), 0);
  EXPECT_EQ(clod.transform().parent(), &shovel->transform());
  EXPECT_FALSE(clodCollider->enabled());
  Run(0.3);
  EXPECT_NEAR(glm::length(clod.transform().localPosition() - Shovel::kLiftedAt), 0, 1e-3f);
  // 0.55 s after the scoop the clod has been let go: unparented, solid and moved by physics again.
  // At 0.3 s it was still at kLiftedAt.
  Run(0.25);
  EXPECT_TRUE(clodCollider->enabled());
  EXPECT_EQ(clod.transform().parent(), nullptr);
  Rigidbody* body = clod.GetComponent<Rigidbody>();
  EXPECT_FALSE(body->isKinematic);
  Run(0.05);
  EXPECT_GT(body->velocity().y, 0.5f) << "tossed upwards";
  Run(4);
  EXPECT_LT(clod.transform().localScale().x, 0.05f) << "shrunk away";
}

TEST_F(DigZoneTest, TheBladeReachesOnlyLooseClods) {
  // Layers: the tools meet only crops and clods; clods meet only the tools.
  const int tool = Physics::NameToLayer("Tool"), dirt = Physics::NameToLayer("Dirt"), crops = Physics::NameToLayer("Crops");
  // Stops here on a negative index, before it is used to look up layer pairs.
  ASSERT_GE(tool, 0);
  EXPECT_FALSE(Physics::GetIgnoreLayerCollision(tool, dirt));
  EXPECT_FALSE(Physics::GetIgnoreLayerCollision(tool, crops));
  // The list includes the tool layer itself: two tools must not touch each other either.
  for (int other : {0, 2, 13, tool}) EXPECT_TRUE(Physics::GetIgnoreLayerCollision(tool, other)) << other;
  EXPECT_TRUE(Physics::GetIgnoreLayerCollision(dirt, 0)) << "a clod does not touch the dig zone or the player";
  for (EquipmentTypeSecondary k : {EquipmentTypeSecondary::Seeder, EquipmentTypeSecondary::Sickle, EquipmentTypeSecondary::Shovel}) {
    GameObject* item = equipments->GetItem(k);
    ASSERT_NE(item, nullptr) << EnumName(k);
    Collider* c = nullptr;
    // Passing true includes inactive objects, needed because a tool not in hand may be inactive.
    // With several colliders the last one is checked.
    for (Collider* x : item->GetComponentsInChildren<Collider>(true)) c = x;
    ASSERT_NE(c, nullptr) << EnumName(k);
    EXPECT_EQ(c->gameObject().layer(), tool) << EnumName(k);
    // The body must be on the collider's own object; one on a parent would not satisfy this.
    EXPECT_NE(c->gameObject().GetComponent<Rigidbody>(), nullptr) << EnumName(k) << ": its contacts stay its own";
  }
}

}  // namespace
}  // namespace av::testing
