#pragma once
// What the world restore needs of a purchase pad (the component on an object tagged
// "InteractionZone"): its uid and kind, and the two ways a pad reaches its saved state. The pad
// component itself derives from this and decides what a restored purchase or upgrade level means
// for its kind (a pad acts only for its own kind, and restores a purchase only once).
#include "core/duo_behaviour.h"
#include "core/types.h"

namespace av {

class PurchasePad : public DuoBehaviour {
 public:
  // The identity of the pad's mount, item or worker in the saved lists.
  virtual int PadUid() const = 0;
  // What the pad sells.
  virtual InteractionType PadType() const = 0;
  // The pad's mount, item or worker is bought (isUpdatedBySave: restored, without effects).
  virtual void CompletePurchase(bool isUpdatedBySave) = 0;
  // The pad's upgrade reaches `level` (isUpdatedBySave: restored, without effects).
  virtual void UpdateUpgradeLevel(int level, bool isUpdatedBySave) = 0;
};

}  // namespace av
