#pragma once
// The catalogue of wearable items: head, back and hand-held rows, each a template with a unique id.
#include <memory>
#include <vector>

#include "core/duo_behaviour.h"
#include "core/types.h"
#include "platform/assets/template.h"
#include "platform/scene/registry.h"

namespace av {

// A catalogue row: an item's slot, kind, unique id and model. The three lists differ only in the
// slot and kind a row starts with.
template <EquipmentTypePrimary Slot, EquipmentTypeSecondary Kind>
struct AvailableItem {
  EquipmentTypePrimary primaryType = Slot;
  EquipmentTypeSecondary secondaryType = Kind;
  int uniqueId = 0;
  AssetRef<Template> gameObject;
  AV_FIELDS(AvailableItem, primaryType, secondaryType, uniqueId, gameObject)
};
using AvailableHeadItems = AvailableItem<EquipmentTypePrimary::Head, EquipmentTypeSecondary::Hat>;
using AvailableBackItems = AvailableItem<EquipmentTypePrimary::Back, EquipmentTypeSecondary::Cloak>;
using AvailableHandItems = AvailableItem<EquipmentTypePrimary::Hand, EquipmentTypeSecondary::None>;

class ItemManager : public DuoBehaviour {
 public:
  std::vector<AvailableHeadItems> headItems;
  std::vector<AvailableBackItems> backItems;
  std::vector<AvailableHandItems> handItems;
  AV_FIELDS(ItemManager, headItems, backItems, handItems)

  void Awake() override;

  // The template of the first row with `wantedItemUniqueId` in the list of the attachment point
  // `wantedItemType`, or nullptr when no row has that id. Throws std::invalid_argument
  // ("wantedItemType") for None.
  std::shared_ptr<const Template> SelectItem(int wantedItemUniqueId, EquipmentTypePrimary wantedItemType) const;
};

}  // namespace av
