#pragma once
// The items a character wears: a head item, a back item, an axe and a pickaxe, taken from the item
// catalogue and attached under the character's head, back and hand attachment points; which of the
// character's hand-held tools is shown; and, for the player, the worn set kept in the progress store.
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/duo_behaviour.h"
#include "core/item_save_status.h"
#include "core/types.h"
#include "platform/render/components.h"
#include "platform/scene/registry.h"
#include "platform/scene/weak.h"

namespace av {

class AnimationEventController;

// One hand-held tool object on the character and its kind.
struct AvailableEquipments {
  Weak<GameObject> Equipment;
  EquipmentTypeSecondary Type = EquipmentTypeSecondary::None;
  EquipmentTypePrimary TypePrimary = EquipmentTypePrimary::Hand;
  AV_FIELDS(AvailableEquipments, Equipment, Type, TypePrimary)
};

class CharEquipments : public DuoBehaviour {
 public:
  static constexpr int BASIC_HEAD_UID = 1001;
  static constexpr int BASIC_AXE_UID = 3001;
  static constexpr int BASIC_PICKAXE_UID = 3101;

  // The character's animation-event component, found among the children when the player starts.
  Weak<AnimationEventController> animEventController;
  bool isPlayer = false;
  EquipmentTypeSecondary currentHand = EquipmentTypeSecondary::Hat;  // no tool kind shown yet
  std::vector<AvailableEquipments> availableEquipments;
  Weak<Transform> headSlot;
  Weak<Transform> handSlot;
  Weak<Transform> backSlot;
  Weak<GameObject> currentlyEquippedHead;
  Weak<GameObject> currentlyEquippedHandAxe;
  Weak<GameObject> currentlyEquippedHandPickaxe;
  Weak<GameObject> currentlyEquippedBack;
  int currentlyEquippedHeadUID = 0;
  int currentlyEquippedHandAxeUID = 0;
  int currentlyEquippedHandPickaxeUID = 0;
  int currentlyEquippedBackUID = 0;
  AV_FIELDS(CharEquipments, isPlayer, availableEquipments, headSlot, handSlot, backSlot)

  void Start() override;

  // Wears the stored set; an empty store (a new game) wears the basic hat, pickaxe and axe. A
  // character left without an axe or a pickaxe (an id the catalogue no longer has) gets the basic
  // one, since gathering needs both.
  void LoadActiveItemsFromSave();
  void EquipBasicItems();

  // Wears catalogue item `itemUid` on the head or the back and saves; Hand wears nothing but saves,
  // None throws std::invalid_argument ("wantedItemType"). An id the catalogue lacks changes
  // nothing and saves nothing. Player only.
  void EquipArmor(int itemUid, EquipmentTypePrimary itemSlot);
  // Wears hand item `itemUid` as the axe or the pickaxe (other kinds: nothing), shows it and saves.
  // An id the catalogue lacks changes nothing and saves nothing. Player only.
  void EquipHand(int itemUid, EquipmentTypeSecondary whichHandSlot);

  // Shows the tools of kind `requestedSecondary` at attachment point `requestedPrimary` and hides
  // the other tools there; nothing happens when that kind is already the one shown.
  void SwitchEquipment(EquipmentTypeSecondary requestedSecondary, EquipmentTypePrimary requestedPrimary);
  // The tool object of that kind, or nullptr when there is none or it is gone.
  GameObject* GetItem(EquipmentTypeSecondary requestedType) const;
  // Whether the tool shown is the basic axe or the basic pickaxe.
  bool IsUsingBasicTool() const;

  // The worn set as it is stored: head, back, pickaxe, axe.
  std::vector<ItemSaveStatus> ActiveItems() const;

 private:
  void SaveActiveItems();
  // The trail of a worn tool: the trail renderer of its first child, or none.
  static TrailRenderer* TrailOf(GameObject& item);
};

// Adds "equipment": the ids the player wears ({"head", "back", "axe", "pickaxe"}), null without a
// player.
void DumpEquipment(Scene& scene, nlohmann::json& out);

}  // namespace av
