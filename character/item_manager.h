#pragma once
// The catalogue of wearable items: head, back and hand-held rows, each a template with a unique id.
#include <memory>
#include <vector>

#include "core/duo_behaviour.h"
#include "core/types.h"
#include "platform/assets/template.h"
#include "platform/scene/registry.h"

namespace av {

struct AvailableHeadItems {
  EquipmentTypePrimary primaryType = EquipmentTypePrimary::Head;
  EquipmentTypeSecondary secondaryType = EquipmentTypeSecondary::Hat;
  int uniqueId = 0;
  AssetRef<Template> gameObject;
  AV_FIELDS(AvailableHeadItems, primaryType, secondaryType, uniqueId, gameObject)
};
struct AvailableBackItems {
  EquipmentTypePrimary primaryType = EquipmentTypePrimary::Back;
  EquipmentTypeSecondary secondaryType = EquipmentTypeSecondary::Cloak;
  int uniqueId = 0;
  AssetRef<Template> gameObject;
  AV_FIELDS(AvailableBackItems, primaryType, secondaryType, uniqueId, gameObject)
};
struct AvailableHandItems {
  EquipmentTypePrimary primaryType = EquipmentTypePrimary::Hand;
  EquipmentTypeSecondary secondaryType = EquipmentTypeSecondary::None;
  int uniqueId = 0;
  AssetRef<Template> gameObject;
  AV_FIELDS(AvailableHandItems, primaryType, secondaryType, uniqueId, gameObject)
};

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
