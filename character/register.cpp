/*
 * Makes the character components known to the registry by name and fills in the function links
 * that let collector and interactor code reach mounts. The links take plain objects and look up
 * the Mount themselves, so their callers need not know that type.
 */
#include "character/register.h"

#include "character/animation_event_controller.h"
#include "character/char_animator.h"
#include "character/char_collector.h"
#include "character/char_equipments.h"
#include "character/char_interactor.h"
#include "character/char_movement.h"
#include "character/craft_resource.h"
#include "character/eye_blink.h"
#include "character/item_manager.h"
#include "character/mount.h"

#include <optional>
#include <utility>

namespace av {

void RegisterCharacterComponents(ComponentRegistry& r) {
  r.Register<CharMovement>("CharMovement");
  r.Register<CharAnimator>("CharAnimator");
  r.Register<AnimationEventController>("AnimationEventController");
  r.Register<EyeBlink>("EyeBlink");
  r.Register<ItemManager>("ItemManager");
  r.Register<CharEquipments>("CharEquipments");
  r.Register<CraftResource>("CraftResource");
  r.Register<CharCollector>("CharCollector");
  r.Register<BagController>("BagController");
  r.Register<CharInteractor>("CharInteractor");
  r.Register<Mount>("Mount");
  r.Register<MountEventController>("MountEventController");
  CollectorLinks::mountCraftResource = [](CharMovement& m) -> std::pair<GameObject*, ResourceType> {
    Mount* mount = m.activeMount.get();
    // A null object means "no tree or rock"; Gold merely fills the pair's second half and must not
    // be read as a resource.
    if (!mount) return {nullptr, ResourceType::Gold};
    return {mount->activeCraftResource.first.get(), mount->activeCraftResource.second};
  };
  CollectorLinks::dismount = [](CharMovement& m) { m.Dismount(std::nullopt); };
  // An object without a Mount answers false, just like a mount whose contacts are resting after a
  // ride.
  InteractorLinks::mountCanDetectCollisions = [](GameObject& o) {
    const Mount* mount = o.GetComponent<Mount>();
    return mount && mount->canDetectCollisions;
  };
  InteractorLinks::mount = [](CharMovement& m, Transform& saddle, GameObject& o) {
    if (Mount* mount = o.GetComponent<Mount>()) m.Mount(saddle, *mount);
  };
}

}  // namespace av
