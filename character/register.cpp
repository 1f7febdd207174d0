#include "character/register.h"

#include "character/char_animator.h"
#include "character/char_equipments.h"
#include "character/char_movement.h"
#include "character/item_manager.h"

namespace av {

void RegisterCharacterComponents(ComponentRegistry& r) {
  r.Register<CharMovement>("CharMovement");
  r.Register<CharAnimator>("CharAnimator");
  r.Register<ItemManager>("ItemManager");
  r.Register<CharEquipments>("CharEquipments");
}

}  // namespace av
