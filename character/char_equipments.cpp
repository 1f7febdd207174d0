/*
 * Dresses the player from the item catalogue and keeps the choice in the progress store. Start
 * finds the animation-event component and then loads the stored set through the two equip methods.
 * Each of these looks an id up, destroys the old object, attaches a new instance, notes its id and
 * saves the whole set again. Ids are what gets stored, weak links point at the worn objects, and
 * the tool rows together with currentHand decide which tool is visible. Equipping, loading and
 * saving do nothing for a character that is not the player.
 */
#include "character/char_equipments.h"

#include <nlohmann/json.hpp>

#include "character/animation_event_controller.h"
#include "character/item_manager.h"
#include "core/player_preferences.h"
#include "platform/assets/template.h"
#include "platform/render/components.h"

namespace av {

namespace {
using EP = EquipmentTypePrimary;
using ES = EquipmentTypeSecondary;
}  // namespace

void CharEquipments::Start() {
  DuoBehaviour::Start();
  if (!isPlayer) return;
  // Has to come before the load: EquipHand gives each new tool's trail to this component and skips
  // that step while the link is empty.
  animEventController = Weak<AnimationEventController>(gameObject().GetComponentInChildren<AnimationEventController>(true));
  LoadActiveItemsFromSave();
}

void CharEquipments::LoadActiveItemsFromSave() {
  if (!isPlayer) return;
  // A separate copy, because each successful equip below saves and so rewrites the store while the
  // loop is still running.
  const std::vector<ItemSaveStatus> saved = PlayerPreferences::GetSavedActiveItemUIDs();
  if (saved.empty()) {
    EquipBasicItems();
    return;
  }
  for (const ItemSaveStatus& item : saved) {
    // ActiveItems writes 0 for a slot that holds nothing, so such records are normal and are
    // passed over.
    if (item.uid == -1 || item.uid == 0) continue;
    // A record of no slot and no kind names nothing that can be worn.
    if (item.primaryType == EP::None && item.secondaryType == ES::None) continue;
    // This mirrors the layout ActiveItems writes: {None, Axe, 3001} goes to the hand, {Head, None,
    // 1001} to the armour. A record with both kinds set counts as armour.
    if (item.primaryType == EP::None && item.secondaryType != ES::None)
      EquipHand(item.uid, item.secondaryType);
    else
      EquipArmor(item.uid, item.primaryType);
  }
  // Only the tools have this fallback; a stored set without a hat loads bareheaded.
  if (!currentlyEquippedHandPickaxe) EquipHand(BASIC_PICKAXE_UID, ES::PickAxe);
  if (!currentlyEquippedHandAxe) EquipHand(BASIC_AXE_UID, ES::Axe);
}

// The order decides what is in hand afterwards: each EquipHand shows its own tool, so the axe,
// equipped last, ends up as currentHand.
void CharEquipments::EquipBasicItems() {
  EquipArmor(BASIC_HEAD_UID, EP::Head);
  EquipHand(BASIC_PICKAXE_UID, ES::PickAxe);
  EquipHand(BASIC_AXE_UID, ES::Axe);
}

void CharEquipments::EquipArmor(int itemUid, EquipmentTypePrimary itemSlot) {
  if (!isPlayer || !itemManager) return;
  // Looked up before the slot is checked, so an unsuitable slot is rejected here, ahead of any
  // change to what is worn.
  std::shared_ptr<const Template> item = itemManager->SelectItem(itemUid, itemSlot);
  if (itemSlot == EP::Head || itemSlot == EP::Back) {
    if (!item) return;
    const bool back = itemSlot == EP::Back;
    Weak<GameObject>& worn = back ? currentlyEquippedBack : currentlyEquippedHead;
    Transform* slot = back ? backSlot.get() : headSlot.get();
    if (GameObject* old = worn.get()) scene().Destroy(old);
    worn = Weak<GameObject>(&Instantiate(*item, scene(), slot));
    (back ? currentlyEquippedBackUID : currentlyEquippedHeadUID) = itemUid;
  }
  SaveActiveItems();
}

void CharEquipments::EquipHand(int itemUid, EquipmentTypeSecondary whichHandSlot) {
  if (!isPlayer || !itemManager) return;
  std::shared_ptr<const Template> item = itemManager->SelectItem(itemUid, EP::Hand);
  if (whichHandSlot != ES::PickAxe && whichHandSlot != ES::Axe) return;
  if (!item) return;
  const bool axe = whichHandSlot == ES::Axe;
  Weak<GameObject>& worn = axe ? currentlyEquippedHandAxe : currentlyEquippedHandPickaxe;
  if (GameObject* old = worn.get()) scene().Destroy(old);
  GameObject& made = Instantiate(*item, scene(), handSlot.get());
  worn = Weak<GameObject>(&made);
  // The previous trail belonged to the tool just destroyed, so the link must move to the new one;
  // it becomes empty when the new tool has no trail.
  if (AnimationEventController* events = animEventController.get())
    (axe ? events->trailAxe : events->trailPickAxe) = Weak<TrailRenderer>(TrailOf(made));
  (axe ? currentlyEquippedHandAxeUID : currentlyEquippedHandPickaxeUID) = itemUid;

  // Only the first row of the kind is refilled, which is also the row GetItem returns. This must
  // precede SwitchEquipment, which shows and hides tools through the rows.
  for (AvailableEquipments& row : availableEquipments)
    if (row.Type == whichHandSlot) {
      row.Equipment = Weak<GameObject>(&made);
      break;
    }
  SwitchEquipment(whichHandSlot, EP::Hand);
  SaveActiveItems();
}

TrailRenderer* CharEquipments::TrailOf(GameObject& item) {
  if (item.transform().childCount() == 0) return nullptr;
  return item.transform().GetChild(0)->gameObject().GetComponent<TrailRenderer>();
}

void CharEquipments::SwitchEquipment(EquipmentTypeSecondary requestedSecondary,
                                     EquipmentTypePrimary requestedPrimary) {
  // Replacing a tool of the kind already shown ends here, so the new object keeps the active state
  // it was instantiated with.
  if (requestedSecondary == currentHand) return;
  currentHand = requestedSecondary;
  for (AvailableEquipments& row : availableEquipments) {
    GameObject* o = row.Equipment.get();
    if (!o || row.TypePrimary != requestedPrimary) continue;
    o->SetActive(row.Type == requestedSecondary);
  }
}

GameObject* CharEquipments::GetItem(EquipmentTypeSecondary requestedType) const {
  for (const AvailableEquipments& row : availableEquipments)
    if (row.Type == requestedType) return row.Equipment.get();
  return nullptr;
}

bool CharEquipments::IsUsingBasicTool() const {
  switch (currentHand) {
    case ES::PickAxe: return currentlyEquippedHandPickaxeUID == BASIC_PICKAXE_UID;
    case ES::Axe: return currentlyEquippedHandAxeUID == BASIC_AXE_UID;
    default: return false;
  }
}

std::vector<ItemSaveStatus> CharEquipments::ActiveItems() const {
  return {{EP::Head, ES::None, currentlyEquippedHeadUID},
          {EP::Back, ES::None, currentlyEquippedBackUID},
          {EP::None, ES::PickAxe, currentlyEquippedHandPickaxeUID},
          {EP::None, ES::Axe, currentlyEquippedHandAxeUID}};
}

void CharEquipments::SaveActiveItems() {
  if (!isPlayer) return;
  PlayerPreferences::SaveActiveItems(ActiveItems());
}

void DumpEquipment(Scene& scene, nlohmann::json& out) {
  nlohmann::json e = nullptr;
  for (CharEquipments* c : scene.FindComponents<CharEquipments>())
    if (c->isPlayer) {
      e = {{"head", c->currentlyEquippedHeadUID},
           {"back", c->currentlyEquippedBackUID},
           {"axe", c->currentlyEquippedHandAxeUID},
           {"pickaxe", c->currentlyEquippedHandPickaxeUID}};
      break;
    }
  out["equipment"] = e;
}

}  // namespace av
