/*
 * Runs a pad that sells a worker, an item or a mount once, or an upgrade level after level, for
 * coins or for an advert. InteractWith decides what the player may do and opens a popup, whose
 * buttons lead to BuyAction or WatchAction. BuyAction checks again, takes the coins and hands over
 * to CompletePurchase or UpdateUpgradeLevel. Those two also restore a saved state, where a flag
 * mutes sound and haptics and lets the load through once. ConvertTheZone switches the pad between
 * its price face and its advert face.
 */
#include "construction/interaction_zone.h"

#include <nlohmann/json.hpp>

#include "character/char_collector.h"
#include "character/char_equipments.h"
#include "character/item_manager.h"
#include "character/mount.h"
#include "construction/structure_controller.h"
#include "core/animation_manager.h"
#include "core/best_ad_manager.h"
#include "core/game_play_manager.h"
#include "core/level_manager.h"
#include "core/player_preferences.h"
#include "core/world_manager.h"
#include "platform/nav/nav.h"
#include "platform/physics/physics.h"
#include "platform/render/components.h"
#include "platform/sdk/publisher.h"
#include "platform/tween/tween.h"
#include "services/audio_manager.h"
#include "ui/gui_manager.h"

namespace av {

namespace {

// Shows or hides every mesh renderer of an icon (its own and its children's).
void ShowRenderers(Transform* icon, bool show) {
  if (!icon) return;
  for (MeshRenderer* r : icon->gameObject().GetComponentsInChildren<MeshRenderer>(true)) r->setEnabled(show);
}

// Cuts the fraction off instead of rounding: 12.9 becomes "12".
std::string Truncated(float v) { return std::to_string(static_cast<int>(v)); }

}  // namespace

// Splits the pads into two families: CompletePurchase ignores upgrade pads, and UpdateUpgradeLevel
// ignores all others.
bool InteractionZone::IsUpgradeType() const {
  switch (type) {
    case InteractionType::Upgrade_Carry:
    case InteractionType::Upgrade_Storage:
    case InteractionType::Upgrade_Pickaxe:
    case InteractionType::Upgrade_Axe:
      return true;
    default:
      return false;
  }
}

// ---- set-up

void InteractionZone::Awake() { CacheObjects(); }

void InteractionZone::Start() {
  // Managers come first: the displayed item needs itemManager, and the advert icon needs the
  // prefabs of gameplayManager.
  LoadManagers();
  UpdatePriceAndLevelText();
  CreateZoneItemsIfNecessary();
  ConvertTheZoneIfNecessary();
}

void InteractionZone::CacheObjects() {
  Transform& t = transform();
  Transform* coin = t.Find("CoinIcon");
  // coinIcon is whichever icon the pad shows now and may later point to the advert icon;
  // cachedCoinIcon keeps the coin, so that ConvertTheZone can return to it.
  coinIcon = coin;
  cachedCoinIcon = coin;
  if (Transform* p = t.Find("PriceText")) reqGoldText = p->gameObject().GetComponent<TextMeshLabel>();
  if (Transform* b = t.Find("BuyText")) upgradeLevelText = b->gameObject().GetComponent<TextMeshLabel>();
  if (type == InteractionType::Purchase_Item) {
    itemDisplayPoint = t.Find("ItemDisplayPoint");
    if (Transform* b = t.Find("Bought")) boughtObject = &b->gameObject();
  }
}

void InteractionZone::LateSetUp() {
  // Lets a purchase or level be applied to a pad whose Start has not run yet, without repeating
  // the look-up on one that is ready.
  if (!gameplayManager || !coinIcon) {
    CacheObjects();
    LoadManagers();
  }
}

void InteractionZone::UpdatePriceAndLevelText() {
  // A pad that asks for an advert says so on its label, however it came to ask.
  if (TextMeshLabel* p = reqGoldText.get()) p->text = (isRewardedZone || isRewardedActive) ? "Watch" : std::to_string(price());
  TextMeshLabel* bonus = upgradeLevelText.get();
  if (!bonus) return;
  const float L = static_cast<float>(level);
  // The label shows the bonus of the level already owned, so a speed pad at level 0 reads "+0%
  // SPEED"; the popup describes the next level instead.
  switch (type) {
    case InteractionType::Upgrade_Carry:
      bonus->text = "+" + std::to_string(CharCollector::extraCarryByLevel * level) + " CAPACITY";
      break;
    case InteractionType::Upgrade_Storage:
      bonus->text = "+" + std::to_string(CharCollector::extraStorageByLevel * level) + " CAPACITY";
      break;
    case InteractionType::Upgrade_Pickaxe:
      bonus->text = "+" + Truncated(CharCollector::extraSpeedByPickaxeLevel * L * 100) + "% SPEED";
      break;
    case InteractionType::Upgrade_Axe:
      bonus->text = "+" + Truncated(CharCollector::extraSpeedByAxeLevel * L * 100) + "% SPEED";
      break;
    default:
      break;
  }
}

void InteractionZone::CreateZoneItemsIfNecessary() {
  // The displayedItem_ test makes a repeated call harmless: a pad never gets a second copy.
  if (type != InteractionType::Purchase_Item || displayedItem_ || !itemManager) return;
  Transform* point = itemDisplayPoint.get();
  if (!point) return;
  // The pad's uid doubles as the item's unique id in the catalogue. SelectItem throws for None, so
  // an item pad with a display point must name a real slot.
  std::shared_ptr<const Template> item = itemManager->SelectItem(uid, primaryItemType);
  if (!item) return;
  GameObject& shown = Instantiate(*item, scene(), point->position(), QuatIdentity(), &transform());
  displayedItem_ = &shown;
  Transform& st = shown.transform();
  // The template's scale is multiplied by the display point's, axis by axis: an item of scale 2 on
  // a point of scale 0.5 is shown at 1.
  st.setLocalScale(st.localScale() * point->localScale());
  // It turns for ever (a full turn every 3 s, each loop going on from the last) and bobs.
  Weak<Transform> ref(&st);
  // This tween has no end of its own, so its setter holds a weak reference and does nothing once
  // the item is gone.
  Tweens::To([] { return 0.0f; },
             [ref](float y) {
               if (Transform* x = ref.get()) x->setLocalEulerAngles(Vec3(0, y, 0));
             },
             360.0f, 3.0f)
      .SetEase(Ease::Linear)
      .SetLoops(-1, LoopType::Incremental)
      .SetTarget(st);
  // Rises from 0.6 to 0.8 in 1.5 s and comes back in the same time, so one whole bob takes 3 s.
  Tweens::LocalMoveY(st, 0.8f, 1.5f).From(0.6f).SetEase(Ease::InOutSine).SetLoops(-1, LoopType::Yoyo);
}

void InteractionZone::ConvertTheZoneIfNecessary() {
  if (isRewardedZone) {
    ConvertTheZone(true);
    return;
  }
  // Carry and axe pads ask for an advert when the level leaves remainder 1, storage and pickaxe
  // pads when it leaves 0. With an interval of 3 that would be levels 1, 4, 7 against 0, 3, 6.
  const int phase = level % UPGRADE_REWARDED_INTERVAL;
  const bool oddPhase = type == InteractionType::Upgrade_Axe || type == InteractionType::Upgrade_Carry;
  ConvertTheZone(phase == (oddPhase ? 1 : 0));
}

void InteractionZone::ConvertTheZone(bool setRewarded) {
  // Only a real change of face goes further. This matters because the label is moved relative to
  // where it stands, so a repeated conversion would push it further each time. A purchased pad
  // never turns to adverts.
  const bool turnRewarded = setRewarded && !isRewardedActive && !isPurchased;
  const bool turnBack = !setRewarded && isRewardedActive;
  if (!turnRewarded && !turnBack) return;
  Transform* icon = coinIcon.get();
  const Vec3 p = icon ? icon->localPosition() : Vec3(0, 0, 0);
  Vec3 point = p;
  TextMeshLabel* label = reqGoldText.get();
  if (!IsUpgradeType()) {
    if (label) {
      Transform& lt = label->transform();
      // The two directions cancel out: 0.2 to the left for "Watch", 0.2 back to the right for the
      // price.
      lt.setPosition(lt.position() + Vec3(turnRewarded ? -0.2f : 0.2f, 0, 0));
    }
    point = p + Vec3(0.75f, 0, -0.55f);
  } else {
    point = p + Vec3(-0.3f, 0, 0);  // "Watch" is wider than a price: the icon stands clear of its first letter
  }
  // The advert icon is created once and afterwards only shown or hidden.
  if (!cachedVideoIcon && gameplayManager) {
    auto it = gameplayManager->prefabs.find("vidIcon");
    if (it != gameplayManager->prefabs.end() && it->second) {
      const Quat rot = label ? label->transform().rotation() : transform().rotation();
      // point is local to the pad while Instantiate is given a world position, hence
      // TransformPoint. The icon starts hidden, and the branches below decide whether it shows.
      GameObject& v = Instantiate(*it->second, scene(), transform().TransformPoint(point), rot, &transform());
      ShowRenderers(&v.transform(), false);
      cachedVideoIcon = &v.transform();
    }
  }
  Transform* video = cachedVideoIcon.get();
  if (turnRewarded) {
    coinIcon = video;
    if (video) {
      video->setLocalPosition(point);
      ShowRenderers(video, true);
    }
    ShowRenderers(cachedCoinIcon.get(), false);
    // The label is written here too, because Start and UpdateUpgradeLevel refresh it before
    // isRewardedActive changes.
    if (label) label->text = "Watch";
  } else {
    coinIcon = cachedCoinIcon;
    ShowRenderers(video, false);
    ShowRenderers(cachedCoinIcon.get(), true);
    if (label) label->text = std::to_string(price());
  }
  isRewardedActive = setRewarded;
}

// ---- the player on the pad

const char* InteractionZone::UpgradeRefusal() const {
  // Null means the upgrade may be bought. The overall maximum is tested first, so a maxed pad does
  // not send the player on to the next island.
  if (!IsUpgradeType()) return nullptr;
  if (level >= maxUpgrade) return kMaxedText;
  const int island = levelManager ? levelManager->currentLevel() : 1;
  // Each island unlocks upgradePerLevel more levels. If that were 5, island 2 would sell up to
  // level 10: a pad at level 9 passes and one at 10 is refused. Without a level manager island 1
  // is assumed.
  if (level >= island * upgradePerLevel) return kNextLevelText;
  return nullptr;
}

void InteractionZone::PopText(const std::string& text) {
  if (uiManager) uiManager->PopText(text, false, "#FFFFFF");
}

void InteractionZone::SoftHaptic() {
  if (!gameplayManager || !gameplayManager->isHapticActive) return;
  if (Publisher* pub = GamePublisher()) pub->haptics.PlaySoftImpact();
}

void InteractionZone::InteractWith(CharCollector& collector) {
  if (!gameplayManager) LoadManagers();
  // Stepping on a bought item pad puts the item on again instead of selling it.
  if (isPurchased) {
    InteractWithPurchasedZone();
    return;
  }
  // Tested before adverts and coins, so a player is not asked for either when the level cannot be
  // had.
  if (const char* refusal = UpgradeRefusal()) {
    PopText(refusal);
    return;
  }
  if (isRewardedActive || isRewardedZone) {
    if (adManager && adManager->IsRewardedReady())
      ShowOrUpdatePopupRegardingType(collector, isRewardedActive);
    else
      PopText(kTryLaterText);
    return;
  }
  // With 30 coins and a price of 50 the popup stays shut and the text asks for the missing 20.
  if (collector.coin >= price() || IS_REWARDED_ALWAYS_OPTION)
    ShowOrUpdatePopupRegardingType(collector, false);
  else
    PopText(NeedMoreGoldText(price() - collector.coin));
}

void InteractionZone::ShowOrUpdatePopupRegardingType(CharCollector& collector, bool isRewarded) {
  // The offer is the level being bought: the capacity and speed it gives once bought.
  const int next = level + 1;
  // This opens a colour tag, so each text that uses it has to close it with </color>.
  const std::string hl = "<color=#2CCF8D>";
  // Base 10 with 5 per level, on a pad at level 2, would offer level 3 as 10 + 3 * 5 = 25 items.
  auto capacity = [&](int base, int perLevel) {
    return "New " + hl + "capacity:</color> " + std::to_string(base + next * perLevel) + " items";
  };
  // Shown as a total including the basic 100%: at 0.25 per level a pad at level 1 offers 0.25 * 2
  // * 100 + 100 = 150%, while its own label reads "+25% SPEED".
  auto speed = [&](float perLevel) {
    return "New " + hl + "speed:</color> " + std::to_string(static_cast<int>(perLevel * next * 100) + 100) + "%";
  };
  struct Texts {
    const char* question;
    const char* item;
    std::string info;
  };
  Texts t;
  switch (type) {
    case InteractionType::Purchase_Mount:
      t = {"Get this mount?", "Stable", "Mounts have " + hl + "special</color> features"};
      break;
    case InteractionType::Purchase_Item:
      t = {"Get this equipment?", "Item Shop", "Items give you " + hl + "secret</color> bonuses"};
      break;
    case InteractionType::Upgrade_Carry:
      t = {"Upgrade backpack?", "Backpack Capacity", capacity(CharCollector::baseMaxCarry, CharCollector::extraCarryByLevel)};
      break;
    case InteractionType::Upgrade_Storage:
      t = {"Upgrade storage?", "Storage Capacity", capacity(CharCollector::baseStorage, CharCollector::extraStorageByLevel)};
      break;
    case InteractionType::Upgrade_Pickaxe:
      t = {"Upgrade pickaxe?", "Mine Speed", speed(CharCollector::extraSpeedByPickaxeLevel)};
      break;
    case InteractionType::Upgrade_Axe:
      t = {"Upgrade axe?", "Cut Speed", speed(CharCollector::extraSpeedByAxeLevel)};
      break;
    case InteractionType::Purchase_Worker:
      t = {"Get worker?", "Worker House", "Workers " + hl + "gather</color> for you"};
      break;
  }
  ShowPurchasePopup(collector, t.question, t.item, t.info, isRewarded);
}

void InteractionZone::ShowPurchasePopup(CharCollector& collector, const std::string& interactionType,
                                        const std::string& interactionItem, const std::string& infoText,
                                        bool isRewarded) {
  if (!uiManager) return;
  const std::string title = (isRewarded || IS_REWARDED_ALWAYS_OPTION) ? "Watch Ad & Get Free" : interactionItem;
  // The popup keeps its button actions after this call returns, so they hold weak references and
  // do nothing if the pad or the collector is gone.
  Weak<InteractionZone> self(this);
  Weak<CharCollector> who(&collector);
  auto watch = [self] {
    if (InteractionZone* z = self.get()) z->WatchAction();
  };
  // An advert offer has "Watch" as its main button and no way to pay with coins.
  if (isRewarded) {
    uiManager->PopUp(title, interactionType, infoText, price(), watch, nullptr, "Watch", "Later", "Button", true, false);
    return;
  }
  auto buy = [self, who] {
    InteractionZone* z = self.get();
    CharCollector* c = who.get();
    if (z && c) z->BuyAction(*c, false);
  };
  // The coin offer always carries the buy action; the watch action is added beside it only under
  // IS_REWARDED_ALWAYS_OPTION, and is otherwise an empty function.
  uiManager->PopUp(title, interactionType, infoText, price(), buy,
                   IS_REWARDED_ALWAYS_OPTION ? std::function<void()>(watch) : std::function<void()>(), "Buy", "Later",
                   "Button", false, IS_REWARDED_ALWAYS_OPTION);
}

void InteractionZone::BuyAction(CharCollector& collector, bool isRewarded) {
  if (!uiManager) return;
  // Everything is checked again, because coins, level or ownership may have changed while the
  // popup was open, and one popup may also be opened by IS_REWARDED_ALWAYS_OPTION without enough
  // coins.
  if (isPurchased) {
    uiManager->PopUpClose();
    return;
  }
  if (collector.coin < price()) {
    uiManager->PopUpClose();
    PopText(NeedMoreGoldText(price() - collector.coin));
    return;
  }
  if (const char* refusal = UpgradeRefusal()) {
    uiManager->PopUpClose();
    PopText(refusal);
    return;
  }
  // Coins are taken, shown and saved before the level rises, so the amount charged is the price
  // just tested: 120 coins less a price of 50 leaves 70.
  collector.coin -= price();
  uiManager->SetCoin(collector.coin);
  PlayerPreferences::SaveCoins(collector.coin);
  ProcessPopupBuyAction(collector, isRewarded);
  if (adManager) adManager->TryShowInterstitial(false);
}

void InteractionZone::WatchAction() {
  // Readiness is tested again, since the popup may have been open for a while. Nothing is granted
  // here: the pad is handed to adManager, and the popup closes either way.
  if (adManager && adManager->IsRewardedReady())
    adManager->TryShowRewardedWith(*this);
  else
    PopText(kTryLaterText);
  if (uiManager) uiManager->PopUpClose();
}

void InteractionZone::ProcessPopupBuyAction(CharCollector& collector, bool isRewarded) {
  if (!gameplayManager) LoadManagers();
  switch (type) {
    case InteractionType::Purchase_Worker:
      // CompletePurchase adds the pad's goods to worldManager's list, so saving has to come after
      // it; the item and mount cases keep the same order.
      CompletePurchase(false);
      if (worldManager) worldManager->SaveMiscInteractions();
      if (uiManager) uiManager->PopUpClose();
      return;
    case InteractionType::Purchase_Item:
      CompletePurchase(false);
      if (worldManager) worldManager->SaveItems();
      if (uiManager) uiManager->PopUpClose();
      return;
    case InteractionType::Purchase_Mount:
      CompletePurchase(false);
      if (worldManager) worldManager->SaveMounts();
      if (uiManager) uiManager->PopUpClose();
      return;
    default:
      break;
  }
  // From here level is the new one, so the test below and the reopened popup concern the next:
  // after level 3 is bought, the offer is level 4. isRewardedActive may have flipped as well.
  UpdateUpgradeLevel(level + 1, false);
  if (gameplayManager) gameplayManager->SaveGameStatus();
  // The popup stays for the next level only while that level can still be bought here.
  if ((collector.coin >= price() || isRewarded) && !UpgradeRefusal())
    ShowOrUpdatePopupRegardingType(collector, isRewardedActive);
  else if (uiManager)
    uiManager->PopUpClose();
}

// ---- purchases and upgrade levels

void InteractionZone::CompletePurchase(bool isUpdatedBySave) {
  if (IsUpgradeType()) return;
  if (isUpdatedBySave) {
    // A second load is ignored; otherwise ProcessZone would enter the same purchase in
    // worldManager's lists twice.
    if (isLoadedBySave) return;
    isLoadedBySave = true;
  }
  isPurchased = true;
  LateSetUp();
  if (!isUpdatedBySave) {
    if (audioManager) audioManager->PlaySfx("Gain", 1.0f);
    SoftHaptic();
  }
  CommonUpdateInteraction(isUpdatedBySave);
  ProcessZone(isUpdatedBySave);
  if (gameplayManager) gameplayManager->InteractionCompleted(false, type);
}

void InteractionZone::UpdateUpgradeLevel(int newLevel, bool isUpdatedBySave) {
  if (!IsUpgradeType()) return;
  if (isUpdatedBySave) {
    if (isLoadedBySave) return;
    isLoadedBySave = true;
  }
  LateSetUp();
  // Set before the steps below, which all work from it: the label, the collector's copy and, last,
  // the choice between price and advert.
  level = newLevel;
  if (!isUpdatedBySave) {
    if (audioManager) audioManager->PlaySfx("Gain", 1.0f);
    SoftHaptic();
  }
  UpdatePriceAndLevelText();
  CommonUpdateInteraction(isUpdatedBySave);
  ProcessZone(level, isUpdatedBySave);
  ConvertTheZoneIfNecessary();
}

void InteractionZone::CommonUpdateInteraction(bool isUpdatedBySave) {
  if (!ConstructionLinks::processTutorialStep) return;
  for (const std::string& step : triggerTutorial) ConstructionLinks::processTutorialStep(step, isUpdatedBySave);
}

void InteractionZone::ProcessZone(bool isUpdatedBySave) {
  Transform* island = nullptr;
  if (gameplayManager)
    if (GameObject* w = gameplayManager->world.get()) island = &w->transform();
  // clip is kept as a bare pointer until the delay is over, so callers must pass text that lives
  // that long, such as a string literal.
  auto soundLater = [this](const char* clip) {
    if (!animManager || !audioManager) return;
    AudioManager* audio = audioManager;
    Weak<InteractionZone> me(this);
    animManager->CallAfter(
        [me, audio, clip] {
          if (me) audio->PlaySfx(clip, 1.0f);
        },
        0.25f);
  };
  switch (type) {
    case InteractionType::Purchase_Worker:
      if (!isUpdatedBySave) {
        if (gameplayManager) gameplayManager->PlayPlayerVfx("Bought");
        soundLater("WorkerCreated");
      }
      gameObject().SetActive(false);
      TryCreatingWorker();
      if (worldManager) worldManager->miscInteractions.push_back(uid);
      break;
    case InteractionType::Purchase_Item:
      // A fresh purchase is put on at once. A loaded one is only marked as bought, without
      // equipping it or playing the effect.
      if (!isUpdatedBySave) InteractWithPurchasedZone();
      ShowRenderers(cachedVideoIcon.get(), false);
      ShowRenderers(cachedCoinIcon.get(), false);
      if (TextMeshLabel* p = reqGoldText.get()) p->gameObject().SetActive(false);
      if (GameObject* b = boughtObject.get()) b->SetActive(true);
      if (Transform* point = itemDisplayPoint.get())
        if (auto* ps = point->gameObject().GetComponent<ParticleSystem>()) ps->Stop();
      if (worldManager) worldManager->items.emplace_back(primaryItemType, secondaryItemType, uid);
      break;
    case InteractionType::Purchase_Mount: {
      if (!isUpdatedBySave) {
        if (gameplayManager) gameplayManager->PlayPlayerVfx("Bought");
        soundLater("Mounted");
      }
      gameObject().SetActive(false);
      Mount* mount = gameObject().GetComponentInChildren<Mount>(true);
      if (!mount) break;
      Transform& mt = mount->transform();
      // The mount is a child of the pad that was just switched off, so it has to move under the
      // island to become active itself. It keeps its place in the world.
      mt.SetParent(island, true);
      Tweens::Scale(mt, kMountScale, 0.1f);
      // Mount's collision code looks for this tag, so other mounts can be changed to only once
      // they carry it.
      mount->gameObject().setTag("Mount");
      if (auto* body = mount->GetComponent<Rigidbody>()) body->isKinematic = false;
      if (worldManager) worldManager->mounts.emplace_back(mount);
      break;
    }
    default:
      break;
  }
}

// The overload for upgrades, chosen by its two arguments; the one with a single bool handles
// purchases. It copies the level to the collector, which is left unchanged if there is none.
void InteractionZone::ProcessZone(int newLevel, bool) {
  CharCollector* c = gameplayManager ? gameplayManager->collector.get() : nullptr;
  if (!c) return;
  switch (type) {
    case InteractionType::Upgrade_Carry: c->carryLevel = newLevel; break;
    case InteractionType::Upgrade_Storage: c->storageLevel = newLevel; break;
    case InteractionType::Upgrade_Pickaxe: c->pickaxeLevel = newLevel; break;
    case InteractionType::Upgrade_Axe: c->axeLevel = newLevel; break;
    default: break;
  }
}

void InteractionZone::InteractWithPurchasedZone() {
  CharEquipments* eq = gameplayManager ? gameplayManager->playerEquipments.get() : nullptr;
  // Head and back items are equipped by slot, hand items by their kind. Any other slot returns
  // before the effect plays.
  switch (primaryItemType) {
    case EquipmentTypePrimary::Back:
      if (eq) eq->EquipArmor(uid, EquipmentTypePrimary::Back);
      break;
    case EquipmentTypePrimary::Hand:
      if (eq) eq->EquipHand(uid, secondaryItemType);
      break;
    case EquipmentTypePrimary::Head:
      if (eq) eq->EquipArmor(uid, EquipmentTypePrimary::Head);
      break;
    default:
      return;
  }
  if (gameplayManager) gameplayManager->PlayPlayerVfx("Bought");
}

void InteractionZone::TryCreatingWorker() {
  // Each failed try raises the count, which is also the next delay. Starting from 0 the delays are
  // 0, 1, 2 and 3, so tries fall at 0, 1, 3 and 6, until the count passes maxWorkerTrialCount.
  if (curWorkerTrialCount > maxWorkerTrialCount || !animManager) return;
  Weak<InteractionZone> self(this);
  animManager->CallAfter(
      [self] {
        InteractionZone* z = self.get();
        if (!z) return;
        NavMeshSurface* nav = z->gameplayManager ? z->gameplayManager->navMesh.get() : nullptr;
        // The worker walks by a navigation agent, so it is released only once the surface has
        // data; until then the try is repeated later.
        if (!nav || !nav->hasData()) {
          ++z->curWorkerTrialCount;
          z->TryCreatingWorker();
          return;
        }
        NavMeshAgent* agent = z->gameObject().GetComponentInChildren<NavMeshAgent>(true);
        if (!agent) return;
        GameObject& bot = agent->gameObject();
        Transform* island = nullptr;
        // gameplayManager needs no test here, because the surface checked above was reached
        // through it.
        if (GameObject* w = z->gameplayManager->world.get()) island = &w->transform();
        bot.transform().SetParent(island, true);
        if (auto* body = bot.GetComponent<Rigidbody>()) body->isKinematic = false;
        if (PadLinks::attachWorker) PadLinks::attachWorker(bot, bot.transform().position());
      },
      static_cast<float>(curWorkerTrialCount));
}

// ---- state dump

namespace {

// Walks depth first, a parent before its children. Inactive objects are not skipped, so the hidden
// pad of a sold mount is still listed, with "active" false; a destroyed object is left out with
// all below it.
void CollectPads(Transform& t, std::vector<InteractionZone*>& out) {
  if (t.gameObject().destroyed()) return;
  if (auto* z = t.gameObject().GetComponent<InteractionZone>()) out.push_back(z);
  for (Transform* c : t.children()) CollectPads(*c, out);
}

}  // namespace

void DumpPads(Scene&, nlohmann::json& out) {
  nlohmann::json list = nlohmann::json::array();
  GamePlayManager* g = RootManager::gameplayManager;
  std::vector<InteractionZone*> pads;
  if (g)
    if (GameObject* w = g->world.get()) CollectPads(w->transform(), pads);
  for (InteractionZone* z : pads) {
    const Vec3 p = z->transform().position();
    // Either label may be missing on a pad, and its text is then written as null.
    const TextMeshLabel* price = z->reqGoldText.get();
    const TextMeshLabel* bonus = z->upgradeLevelText.get();
    list.push_back({{"type", std::string(EnumName(z->type))},
                    {"uid", z->uid},
                    {"position", {p.x, p.y, p.z}},
                    {"level", z->level},
                    {"price", z->price()},
                    {"priceText", price ? nlohmann::json(price->text) : nlohmann::json(nullptr)},
                    {"bonusText", bonus ? nlohmann::json(bonus->text) : nlohmann::json(nullptr)},
                    {"rewarded", z->isRewardedActive || z->isRewardedZone},
                    {"purchased", z->isPurchased},
                    {"active", z->gameObject().activeInHierarchy()}});
  }
  out["pads"] = std::move(list);
}

}  // namespace av
