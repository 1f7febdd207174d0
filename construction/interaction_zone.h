#pragma once
// A purchase pad on the island (tag "InteractionZone"). Walking (or riding) onto it offers, in the
// popup, one of seven things: a mount, a wearable item, a worker bot, or the next level of one of
// the four upgrades (backpack capacity, storage capacity, pickaxe speed, axe speed). The player pays
// with coins or by watching a rewarded advert; upgrade pads alternate between a coin price and an
// advert price from level to level, and a pad can be set up to always ask for an advert. Every
// purchase is saved at once and replayed, without sound or effects, when the island loads.
//
// Layout: the pad's object carries this component (authoring key "interactionType" for what it
// sells), a trigger volume and the tag; its direct children "CoinIcon", "PriceText" and "BuyText"
// (world labels) show the price and the upgrade's bonus. Item pads also have "ItemDisplayPoint"
// (where the item turns, scaled by that point's scale) and "Bought" (shown once bought); a mount
// pad holds its inactive Mount, a worker pad its inactive bot (with its navigation agent).
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/purchase_pad.h"
#include "core/types.h"
#include "platform/scene/registry.h"
#include "platform/scene/weak.h"

namespace av {

class CharCollector;
class TextMeshLabel;

class InteractionZone : public PurchasePad {
 public:
  // ---- class-wide settings
  static inline int UPGRADE_REWARDED_INTERVAL = 2;
  static inline bool IS_REWARDED_ALWAYS_OPTION = true;
  static constexpr float kMountScale = 2.15f;

  // The refusals, each a pop text that leaves the pad as it was.
  static constexpr const char* kMaxedText = "It is already maxed.";
  static constexpr const char* kNextLevelText = "Go to next level to upgrade more.";
  static constexpr const char* kTryLaterText = "Try again later.";
  static std::string NeedMoreGoldText(int shortfall) { return "Need " + std::to_string(shortfall) + " more gold!"; }

  // ---- authoring data, set per pad
  InteractionType type = InteractionType::Upgrade_Carry;
  int reqBaseGold = 0;
  int reqExtraGoldPerLevel = 0;
  int uid = 0;
  bool isRewardedZone = false;
  EquipmentTypePrimary primaryItemType = EquipmentTypePrimary::None;
  EquipmentTypeSecondary secondaryItemType = EquipmentTypeSecondary::None;
  int maxUpgrade = 1;
  int upgradePerLevel = 1;
  std::vector<std::string> triggerTutorial;
  // ---- state
  int level = 1;
  Weak<Transform> coinIcon;         // the price icon shown now: the coin icon or the video icon
  Weak<Transform> cachedCoinIcon;   // "CoinIcon"
  Weak<Transform> cachedVideoIcon;  // made on first need
  Weak<Transform> itemDisplayPoint;
  Weak<TextMeshLabel> upgradeLevelText;  // "BuyText"
  Weak<TextMeshLabel> reqGoldText;       // "PriceText"
  Weak<GameObject> boughtObject;         // "Bought"
  bool isPurchased = false;
  bool isLoadedBySave = false;
  bool isRewardedActive = false;
  int maxWorkerTrialCount = 3;
  int curWorkerTrialCount = 1;

  // A template entry spends "type" on the component's kind, so what the pad sells is written
  // "interactionType": {"type": "InteractionZone", "interactionType": "Upgrade_Axe", ...}.
  template <class L>
  static void Fields(L& f) {
    f("interactionType", &InteractionZone::type);
    f("reqBaseGold", &InteractionZone::reqBaseGold);
    f("reqExtraGoldPerLevel", &InteractionZone::reqExtraGoldPerLevel);
    f("uid", &InteractionZone::uid);
    f("isRewardedZone", &InteractionZone::isRewardedZone);
    f("primaryItemType", &InteractionZone::primaryItemType);
    f("secondaryItemType", &InteractionZone::secondaryItemType);
    f("maxUpgrade", &InteractionZone::maxUpgrade);
    f("upgradePerLevel", &InteractionZone::upgradePerLevel);
    f("triggerTutorial", &InteractionZone::triggerTutorial);
    f("level", &InteractionZone::level);
  }

  // The price of the level on offer.
  int price() const { return reqBaseGold + reqExtraGoldPerLevel * (level - 1); }
  bool IsUpgradeType() const;

  void Awake() override;  // CacheObjects
  void Start() override;  // labels, the item on display, coin or advert price

  // The player (on foot or riding) entered the pad.
  void InteractWith(CharCollector& collector);
  // The purchase is paid (by the buy button, or by a watched advert with isRewarded).
  void ProcessPopupBuyAction(CharCollector& collector, bool isRewarded);
  // Switches the pad between its coin price and its advert price.
  void ConvertTheZone(bool setRewarded);

  // PurchasePad: what the world restore calls, and what a purchase does.
  int PadUid() const override { return uid; }
  InteractionType PadType() const override { return type; }
  void CompletePurchase(bool isUpdatedBySave) override;
  void UpdateUpgradeLevel(int newLevel, bool isUpdatedBySave) override;

  // The item shown turning on an item pad (none for other pads, or before the pad started).
  GameObject* displayedItem() const { return displayedItem_.get(); }

 private:
  friend struct InteractionZoneAccess;  // tests
  void CacheObjects();
  void UpdatePriceAndLevelText();
  void CreateZoneItemsIfNecessary();
  void ConvertTheZoneIfNecessary();
  void InteractWithPurchasedZone();
  void ShowOrUpdatePopupRegardingType(CharCollector& collector, bool isRewarded);
  void ShowPurchasePopup(CharCollector& collector, const std::string& interactionType,
                         const std::string& interactionItem, const std::string& infoText, bool isRewarded);
  void BuyAction(CharCollector& collector, bool isRewarded);
  void WatchAction();
  void CommonUpdateInteraction(bool isUpdatedBySave);
  void ProcessZone(bool isUpdatedBySave);
  void ProcessZone(int newLevel, bool isUpdatedBySave);
  void TryCreatingWorker();
  // The refusal of an upgrade pad at its level, or nullptr when the level can be bought.
  const char* UpgradeRefusal() const;
  void PopText(const std::string& text);
  void SoftHaptic();
  void LateSetUp();  // a pad restored before it started

  Weak<GameObject> displayedItem_;
};

// The calls a pad makes into pieces that live elsewhere (the worker's own component). An unset link
// means the game has no such piece yet: the bought bot then only stands where it was put.
struct PadLinks {
  // Makes the bot on the island a worker whose rest point is `spawnPoint` (the Worker component,
  // set as the worker of the bot's collector and animation events).
  static inline std::function<void(GameObject& bot, Vec3 spawnPoint)> attachWorker;
};

// Adds "pads" (every pad of the island in scene order: {"type", "uid", "position", "level", "price",
// "priceText", "bonusText", "rewarded", "purchased", "active"}).
void DumpPads(Scene& scene, nlohmann::json& out);

}  // namespace av
