/*
 * Decides when adverts may show and pays out the rewarded ones. Interstitials pass a chain of
 * checks before they are requested, and the publisher can also ask InterstitialHold whether the
 * screen is busy. A rewarded advert records what it pays for, either a pad or the gift, in
 * `isRewardedSpecial` and `curInteractionRewardedZone`; its callback then leads to
 * RewardedCompleted or RewardedAbandoned, which clear that record. Callbacks hold weak handles, as
 * they may arrive after the manager is gone.
 */
#include "core/best_ad_manager.h"

#include <string>

#include <nlohmann/json.hpp>

#include "character/char_collector.h"
#include "character/char_interactor.h"
#include "construction/interaction_zone.h"
#include "core/animation_manager.h"
#include "core/game_play_manager.h"
#include "core/level_manager.h"
#include "platform/sdk/publisher.h"
#include "ui/gui_manager.h"

namespace av {

void BestAdManager::Awake() { RootManager::adManager = this; }

void BestAdManager::Start() {
  LoadManagers();
  // Set before the timer starts; TryShowInterstitial reads it as the opening grace period, which
  // ends after kGraceSeconds.
  isFirstInterstitialControlActive = true;
  Weak<BestAdManager> self(this);
  if (animManager) {
    animManager->CallAfter(
        [self] {
          if (BestAdManager* a = self.get()) a->isFirstInterstitialControlActive = false;
        },
        kGraceSeconds);
  }
  if (Publisher* p = GamePublisher())
    p->ads.SetInterstitialHold([self] {
      BestAdManager* a = self.get();
      return a ? a->InterstitialHold() : std::string();
    });
}

std::string BestAdManager::InterstitialHold() const {
  const GUIManager* gui = uiManager;
  // An empty string means nothing holds the advert back; any other text is the reason for the
  // hold.
  if (!gui) return {};
  if (gui->activePopUp) return "popup open";
  if (gui->guiActiveState == UIState::LevelMenu) return "menu open";
  const Text* message = gui->popupText.get();
  // A message counts while its routine runs or while its text is still visible, so a fading one
  // holds the advert until its alpha drops to 0.01.
  if (gui->_popTextOnGoing || (message && message->color.a > 0.01f && message->gameObject().activeInHierarchy()))
    return "message on screen";
  return {};
}

bool BestAdManager::IsRewardedReady() const {
  Publisher* p = GamePublisher();
  return IS_ADS_ACTIVE && p && p->ads.IsRewardedReady();
}

void BestAdManager::ShowInterstitialNow() {
  if (Publisher* p = GamePublisher()) p->ads.ShowInterstitial({});
}

void BestAdManager::TryShowInterstitial(bool delay) {
  const bool firstIsland = levelManager && levelManager->currentLevel() == 1;
  // A missing gameplay manager counts as nothing built. The grace needs all three conditions, so
  // the first finished structure ends it before its time is up.
  const bool nothingBuilt = !gameplayManager || gameplayManager->totalStructureBuilt <= 0;
  if (firstIsland && isFirstInterstitialControlActive && nothingBuilt) return;
  if (!IS_ADS_ACTIVE) return;
  if (isJustRewardedWatched) return;
  // Once the player has bought the removal of adverts, none is asked for again.
  if (Publisher* p = GamePublisher(); p && !p->ads.AdvertsShown()) return;
  if (!delay) {
    ShowInterstitialNow();
    return;
  }
  if (animManager) animManager->CallAfter([] { ShowInterstitialNow(); }, kInterstitialDelay);
}

bool BestAdManager::TryShowRewardedWith(InteractionZone& zone) {
  // A true answer also proves that the publisher exists, which is why it is used below without a
  // null check.
  if (!IsRewardedReady()) return false;
  curInteractionRewardedZone = &zone;
  isRewardedSpecial = false;  // this advert pays the pad, whatever an earlier one left
  Weak<BestAdManager> self(this);
  GamePublisher()->ads.ShowRewarded([self](bool watched) {
    BestAdManager* a = self.get();
    if (!a) return;
    if (watched)
      a->RewardedCompleted();
    else
      a->RewardedAbandoned();
  });
  return true;
}

bool BestAdManager::TryShowSpecialRewarded() {
  if (!IsRewardedReady()) return false;
  // Both fields are set together, so a pad left from an earlier advert cannot receive this reward.
  isRewardedSpecial = true;
  curInteractionRewardedZone.reset();  // this advert pays the gift
  Weak<BestAdManager> self(this);
  GamePublisher()->ads.ShowRewarded([self](bool watched) {
    BestAdManager* a = self.get();
    if (!a) return;
    if (!watched) {
      a->RewardedAbandoned();
      return;
    }
    a->RewardedCompleted();
    CharInteractor* interactor = a->gameplayManager ? a->gameplayManager->interactor.get() : nullptr;
    // The gift object goes as soon as the advert is watched, while the speed-up itself follows
    // after kRewardDelay.
    if (GameObject* gift = interactor ? interactor->activeSpecialRewardObject.get() : nullptr) a->scene().Destroy(gift);
  });
  return true;
}

void BestAdManager::RewardedCompleted() {
  // The reward is the one this advert was shown for, fixed now.
  const bool special = isRewardedSpecial;
  // Copied into the delayed reward, because the members may change before it runs. The pad is held
  // weakly and is not paid if it is gone by then.
  Weak<InteractionZone> zone = curInteractionRewardedZone;
  Weak<BestAdManager> self(this);
  auto reward = [self, special, zone] {
    BestAdManager* a = self.get();
    if (!a) return;
    CharCollector* collector = a->gameplayManager ? a->gameplayManager->collector.get() : nullptr;
    if (special) {
      if (collector) collector->EnhancePlayer();
    } else if (InteractionZone* pad = zone.get()) {
      if (collector) pad->ProcessPopupBuyAction(*collector, true);
    }
    a->isRewardedSpecial = false;
    a->curInteractionRewardedZone.reset();
  };
  if (animManager) {
    animManager->CallAfter(reward, kRewardDelay);
    isJustRewardedWatched = true;
    // The earlier cooldown has to be stopped, as reusing a tag does not cancel the older call.
    // Otherwise that call would clear the flag early, before a full kCoolDownSeconds had passed
    // since the latest advert.
    animManager->StopCall(kCoolDownTag);
    animManager->CallAfter(
        [self] {
          if (BestAdManager* a = self.get()) a->isJustRewardedWatched = false;
        },
        kCoolDownSeconds, kCoolDownTag);
  }
}

void BestAdManager::RewardedAbandoned() {
  isRewardedSpecial = false;
  curInteractionRewardedZone.reset();
}

void BestAdManager::ShowSpecialRewardPopup() {
  if (!uiManager) return;
  Weak<BestAdManager> self(this);
  // Both answers close the popup. Declining also forgets the gift, while watching keeps
  // `activeSpecialRewardObject` because the advert's callback needs it to destroy the gift.
  uiManager->PopUp(
      "ONE TIME GIFT!", "Watch Ad & Speed Up", "50% more axe & pickaxe speed for a minute?", 0,
      [self] {
        BestAdManager* a = self.get();
        if (!a) return;
        a->TryShowSpecialRewarded();
        if (a->uiManager) a->uiManager->PopUpClose();
      },
      [self] {
        BestAdManager* a = self.get();
        if (!a) return;
        if (a->gameplayManager)
          if (CharInteractor* i = a->gameplayManager->interactor.get()) i->activeSpecialRewardObject.reset();
        if (a->uiManager) a->uiManager->PopUpClose();
      },
      "Watch", "Lose It", "Button", true, false);
}

namespace {

GameObject* FindTagged(Transform& t, const char* tag) {
  // Searches depth first and returns the first match. A destroyed object is not returned, but its
  // children are still searched.
  if (t.gameObject().CompareTag(tag) && !t.gameObject().destroyed()) return &t.gameObject();
  for (Transform* c : t.children())
    if (GameObject* g = FindTagged(*c, tag)) return g;
  return nullptr;
}

}  // namespace

void DumpAdPolicy(Scene&, nlohmann::json& out) {
  BestAdManager* a = RootManager::adManager;
  GamePlayManager* g = RootManager::gameplayManager;
  if (!a || a->destroyed()) return;
  nlohmann::json& adverts = out["adverts"];
  const bool firstIsland = RootManager::levelManager && RootManager::levelManager->currentLevel() == 1;
  // Repeats the grace test of TryShowInterstitial, so the two must be changed together.
  adverts["graceActive"] = firstIsland && a->isFirstInterstitialControlActive && (!g || g->totalStructureBuilt <= 0);
  adverts["justRewardedWatched"] = a->isJustRewardedWatched;
  adverts["rewardedReady"] = a->IsRewardedReady();
  GameObject* gift = nullptr;
  if (g)
    if (GameObject* w = g->world.get()) gift = FindTagged(w->transform(), "RewardedBenefit");
  if (gift) {
    const Vec3 p = gift->transform().position();
    out["gift"] = {{"position", {p.x, p.y, p.z}}, {"active", gift->activeInHierarchy()}};
  } else {
    out["gift"] = nullptr;
  }
}

}  // namespace av
