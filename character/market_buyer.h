#pragma once
// What the player's hand-over needs of a market: the kinds its board buys, in board order, the sale
// of one piece, the vendor object the sold pieces fly to and the vendor's "Buying" animation flag.
// The market's own component derives from this.
#include <vector>

#include "core/duo_behaviour.h"
#include "core/types.h"
#include "platform/scene/registry.h"
#include "platform/scene/weak.h"

namespace av {

class MarketBuyer : public DuoBehaviour {
 public:
  // The vendor: sold pieces fly to it and vanish there. May be none.
  Weak<GameObject> marketBuyer;
  AV_FIELDS(MarketBuyer, marketBuyer)

  // The kinds of the board's rows, in board order (the first listed kind is sold first).
  virtual std::vector<ResourceType> BuyingKinds() const = 0;
  // One piece of `resType` has been taken from the player's back for this market: count and pay.
  virtual void Bought(ResourceType resType) = 0;
  // The vendor's animation flag "Buying".
  virtual void SetBuying(bool buying) = 0;
};

}  // namespace av
