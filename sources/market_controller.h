#pragma once
// A market: a vendor behind a stall and a price board. While the player stands in the market's
// trigger volume the player's interactor hands over one carried piece of a kind the board buys every
// 0.12 s and reports it here (Bought). Each kind is counted; every time a kind's count reaches a
// multiple of its row's batch size the vendor pays the row's coins: it plays "Bought" and the coins
// jump from the vendor onto the landing area around coinDropTarget, where they can be picked up
// once they bear the tag "Coin" (2 s after they were thrown). The board shows, per row, how many
// more pieces the next payment needs ("x 3 =").
//
// Layout: the component sits on the object of the market's trigger volume; coins are created under
// that object's parent, and coinDropTarget is in that parent's local space. The vendor (marketBuyer)
// carries the animation controller (bool "Buying", trigger "Bought") and the pay-out effect in its
// hierarchy.
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "character/market_buyer.h"
#include "core/types.h"
#include "platform/scene/math.h"
#include "platform/scene/registry.h"
#include "platform/scene/weak.h"

namespace av {

class Animator;
class CharInteractor;
class ParticleSystem;
class TextMeshLabel;

// One row of the price board.
struct VendorBuy {
  ResourceType buying = ResourceType::Wood;  // the kind this row buys
  int payingEvery = 1;                       // pieces per payment (at least 1)
  int payingThis = 1;                        // coins per completed batch
  Weak<TextMeshLabel> text;                  // the row's counter label
  Weak<GameObject> icon;                     // the row's goods icon
  AV_FIELDS(VendorBuy, buying, payingEvery, payingThis, text, icon)
};

class MarketController : public MarketBuyer {
 public:
  static constexpr float kCoinTagDelay = 2.0f;  // a thrown coin can be picked up after this long
  static constexpr float kCoinSpread = 0.75f;   // half the side of the landing square
  static constexpr float kPopTime = 0.2f;       // icon pop and label flash

  Weak<Animator> vendorAnim;
  std::vector<VendorBuy> marketBuying;
  Weak<CharInteractor> interactor;
  Weak<ParticleSystem> marketVfx;
  Vec3 coinDropTarget{0, 0, 0};
  int boughtWood = 0;
  int boughtStone = 0;
  int boughtCorn = 0;
  int boughtApple = 0;
  int boughtCarrot = 0;
  // The coins paid out so far (for the state dump).
  int coinsPaid = 0;
  AV_FIELDS_BASE(MarketController, MarketBuyer, marketBuying, coinDropTarget)

  void Start() override;
  void OnTriggerEnter(Collider& other) override;
  void OnTriggerExit(Collider& other) override;

  // MarketBuyer
  std::vector<ResourceType> BuyingKinds() const override;
  void Bought(ResourceType resType) override;
  void SetBuying(bool buying) override;

  // Pays `n` coins: the vendor's "Bought", the effect and sounds, and n coins thrown to the landing area.
  void VendorPay(int n);
  // The counter of a kind (0 for Gold, which has none).
  int BoughtOf(ResourceType type) const;
  // "x " + n + " =".
  static std::string BoardLabel(int n);

 private:
  int* CounterOf(ResourceType type);
  void WriteBoard();
};

// Adds "markets": per market, its volume's world position, its rows and its counters.
void DumpMarkets(Scene& scene, nlohmann::json& out);

}  // namespace av
