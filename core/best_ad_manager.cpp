#include "core/best_ad_manager.h"

#include "core/animation_manager.h"
#include "core/game_play_manager.h"
#include "core/level_manager.h"
#include "platform/sdk/publisher.h"

namespace av {

void BestAdManager::Awake() { RootManager::adManager = this; }

void BestAdManager::Start() {
  LoadManagers();
  isFirstInterstitialControlActive = true;
  if (animManager) {
    Weak<BestAdManager> self(this);
    animManager->CallAfter(
        [self] {
          if (BestAdManager* a = self.get()) a->isFirstInterstitialControlActive = false;
        },
        60);
  }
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
  const bool nothingBuilt = !gameplayManager || gameplayManager->totalStructureBuilt <= 0;
  if (firstIsland && isFirstInterstitialControlActive && nothingBuilt) return;
  if (!IS_ADS_ACTIVE) return;
  if (isJustRewardedWatched) return;
  if (!delay) {
    ShowInterstitialNow();
    return;
  }
  if (animManager) animManager->CallAfter([] { ShowInterstitialNow(); }, 2.5f);
}

}  // namespace av
