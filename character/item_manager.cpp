/*
 * Finds an equipment template by id in the list that belongs to the wanted type, and registers
 * itself in RootManager::itemManager on Awake.
 */
#include "character/item_manager.h"

#include <stdexcept>

namespace av {

void ItemManager::Awake() { RootManager::itemManager = this; }

namespace {
template <class Rows>
std::shared_ptr<const Template> FirstWithId(const Rows& rows, int uid) {
  // When ids repeat, the first row wins; null is returned if no row matches.
  for (const auto& r : rows)
    if (r.uniqueId == uid) return r.gameObject.asset;
  return nullptr;
}
}  // namespace

std::shared_ptr<const Template> ItemManager::SelectItem(int wantedItemUniqueId,
                                                        EquipmentTypePrimary wantedItemType) const {
  switch (wantedItemType) {
    case EquipmentTypePrimary::Back: return FirstWithId(backItems, wantedItemUniqueId);
    case EquipmentTypePrimary::Hand: return FirstWithId(handItems, wantedItemUniqueId);
    case EquipmentTypePrimary::Head: return FirstWithId(headItems, wantedItemUniqueId);
    // An unsupported type throws, whereas an unknown id only gives null.
    default: throw std::invalid_argument("wantedItemType");
  }
}

}  // namespace av
