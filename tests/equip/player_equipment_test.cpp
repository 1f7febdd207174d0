// The player of the real main scene: its worn items hang under the rig's head, tool hand and body,
// the hand tools are the ones gathering finds, and a bought set comes back on the next launch.
#include <gtest/gtest.h>

#include "../session/session_fixture.h"
#include "character/char_equipments.h"

namespace av::testing {
namespace {

using EP = EquipmentTypePrimary;
using ES = EquipmentTypeSecondary;

// The name of the nearest ancestor of `o` among `names`, or "" when none of them is above it.
std::string RigPartAbove(GameObject& o, std::initializer_list<std::string_view> names) {
  for (Transform* t = o.transform().parent(); t; t = t->parent())
    for (auto n : names)
      if (t->gameObject().name() == n) return std::string(n);
  return "";
}

class PlayerEquipment : public SessionTest {
 protected:
  CharEquipments& Equipment() {
    auto* e = Player().GetComponent<CharEquipments>();
    EXPECT_NE(e, nullptr);
    return *e;
  }
};

TEST_F(PlayerEquipment, WornItemsHangUnderTheRigAndTheToolsAreTheOnesFound) {
  LoadMain();
  CharEquipments& e = Equipment();
  ASSERT_TRUE(e.isPlayer);
  e.EquipArmor(2001, EP::Back);
  ASSERT_TRUE(e.currentlyEquippedHead && e.currentlyEquippedBack && e.currentlyEquippedHandAxe &&
              e.currentlyEquippedHandPickaxe);
  const std::initializer_list<std::string_view> parts = {"Head", "ToolHand", "Body"};
  EXPECT_EQ(RigPartAbove(*e.currentlyEquippedHead, parts), "Head");
  EXPECT_EQ(RigPartAbove(*e.currentlyEquippedBack, parts), "Body");
  EXPECT_EQ(RigPartAbove(*e.currentlyEquippedHandAxe, parts), "ToolHand");
  EXPECT_EQ(RigPartAbove(*e.currentlyEquippedHandPickaxe, parts), "ToolHand");
  EXPECT_EQ(e.GetItem(ES::Axe), e.currentlyEquippedHandAxe.get());
  EXPECT_EQ(e.GetItem(ES::PickAxe), e.currentlyEquippedHandPickaxe.get());
  EXPECT_TRUE(e.currentlyEquippedHandAxe->activeInHierarchy());
  EXPECT_FALSE(e.currentlyEquippedHandPickaxe->activeInHierarchy());
}

TEST_F(PlayerEquipment, ABoughtSetIsWornOnTheNextIsland) {
  LoadMain();
  CharEquipments& e = Equipment();
  e.EquipHand(3102, ES::PickAxe);
  e.EquipArmor(1003, EP::Head);
  EXPECT_EQ(PlayerPreferences::GetSavedActiveItemUIDs(),
            (std::vector<ItemSaveStatus>{{EP::Head, ES::None, 1003}, {EP::Back, ES::None, 0},
                                         {EP::None, ES::PickAxe, 3102}, {EP::None, ES::Axe, 3001}}));
  gameplay->EndSession();
  gameplay->SetupGame(1);  // a new player, as on the next island
  Run(0.5);
  CharEquipments& next = Equipment();
  ASSERT_NE(&next, &e);
  EXPECT_EQ(next.currentlyEquippedHeadUID, 1003);
  EXPECT_EQ(next.currentlyEquippedHandPickaxeUID, 3102);
  EXPECT_EQ(next.currentlyEquippedHandAxeUID, 3001);
  EXPECT_EQ(next.currentlyEquippedBackUID, 0);
  EXPECT_EQ(next.currentHand, ES::Axe);  // loading wears the axe last
}

}  // namespace
}  // namespace av::testing
