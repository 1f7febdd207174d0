#pragma once
// A bought or worn item, as kept in the progress store ("items", "active_items").
#include "core/types.h"

namespace av {

struct ItemSaveStatus {
  ItemSaveStatus(EquipmentTypePrimary primaryType, EquipmentTypeSecondary secondaryType, int uid)
      : primaryType(primaryType), secondaryType(secondaryType), uid(uid) {}

  EquipmentTypePrimary primaryType;
  EquipmentTypeSecondary secondaryType;
  int uid;  // the pad that sold the item; 0 for an empty slot in the worn list

  bool operator==(const ItemSaveStatus&) const = default;
};

}  // namespace av
