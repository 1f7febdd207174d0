#pragma once
// The player's hand-over and contact component, beside CharCollector and CharMovement. While the
// player stands in a building site's or a market's volume it hands carried pieces over at a steady
// pace (one every 0.12 s): the newest wood (else stone) to the site's next block, or the newest piece
// of the market's first listed kind to the vendor. It also routes the player's other contacts: the
// ship's finishing volume, coins, purchase pads, the smelter, a rewarded gift, traps and mounts.
#include <functional>
#include <utility>

#include "core/duo_behaviour.h"
#include "core/types.h"
#include "platform/scene/registry.h"
#include "platform/scene/weak.h"
#include "platform/time/routine.h"

namespace av {

class AudioSource;
class CharCollector;
class CharMovement;
class CraftResource;
class MarketBuyer;
class StructureController;

// The calls the interactor makes into components that live elsewhere on the island (purchase pads,
// the smelter, the advert policy's gift popup, mounts). Those components register their side when
// their folder registers its components; an unset link means the island has no such component, and
// the contact does nothing.
struct InteractorLinks {
  // InteractionZone.InteractWith(collector) of the pad whose volume was entered.
  static inline std::function<void(GameObject& pad, CharCollector&)> interactWith;
  // SmelterController.DropResources(collector.resources) of the smelter whose volume was entered.
  static inline std::function<void(GameObject& smelter, CharCollector&)> smelterDropResources;
  // BestAdManager.ShowSpecialRewardPopup(): offers the rewarded gift the player walked into.
  static inline std::function<void()> showSpecialRewardPopup;
  // Whether the touched mount takes a rider now (its canDetectCollisions).
  static inline std::function<bool(GameObject& mount)> mountCanDetectCollisions;
  // CharMovement.Mount(saddle, mount).
  static inline std::function<void(CharMovement&, Transform& saddle, GameObject& mount)> mount;
};

class CharInteractor : public DuoBehaviour {
 public:
  static constexpr float kBuyDelay = 0.12f;  // between two sales to a market

  float buildDelay = 0.12f;
  Weak<GameObject> activeSpecialRewardObject;
  Weak<GameObject> activeCollisionObject;
  Weak<GameObject> activeTriggerObject;
  Weak<CharCollector> collector;
  Weak<CharMovement> movement;
  std::pair<Weak<GameObject>, ResourceType> activeCraftResource{Weak<GameObject>(), ResourceType::Gold};
  Weak<StructureController> activeConstruction;
  Weak<MarketBuyer> activeBuyer;
  bool isConstructing = false;
  AV_FIELDS(CharInteractor, buildDelay, isConstructing)

  void Start() override;
  void OnTriggerEnter(Collider& other) override;
  void OnTriggerExit(Collider& other) override;
  void OnCollisionEnter(const Collision& c) override;
  void OnCollisionExit(const Collision& c) override;

  // Paced hand-over chains; each waits, acts once and starts itself again while its target is set.
  // The site (or market) that the player entered sets activeConstruction (activeBuyer) first and
  // runs the routine on itself.
  Routine TryPutResourceToActiveStructure();
  Routine TryPutResourceToActiveBuyer();
  // Starts the structure chain as a routine of `host` (the site the player entered), remembering it
  // so that StopConstructing can stop it.
  void StartStructureChain(Component& host);
  // Likewise the market chain as a routine of `host` (the market the player entered, which has set
  // activeBuyer): a chain still pending from an earlier visit is stopped first, so a quick re-entry
  // never runs two.
  void StartBuyerChain(Component& host);
  // Clears the active site, ends the building state and stops the pending structure chain.
  void StopConstructing();
  // The building state: the looping building sound on the player's audio source.
  void PlayerConstructing(bool on);

 private:
  void TryPutResourceToStructure(StructureController& structure);
  void TryPutResourceToBuyer(MarketBuyer& market);
  // The newest carried piece of `type` that is not flying, with its index; (none, -1) if none.
  std::pair<CraftResource*, int> GetLastStableResourceAndIndex(ResourceType type);
  // A light tap when haptics are on.
  void SoftHaptic();

  RoutineHandle structureRoutine_;
  RoutineHandle buyerRoutine_;
  Weak<AudioSource> buildingSound_;  // the looping building sound on the player's object
};

}  // namespace av
