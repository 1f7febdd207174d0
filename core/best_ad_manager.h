#pragma once
// When the game asks the publisher for an advert: interstitials at natural pauses, held back during
// the opening grace period and after a watched rewarded advert.
#include "core/duo_behaviour.h"
#include "platform/scene/registry.h"

namespace av {

class InteractionZone;

class BestAdManager : public DuoBehaviour {
 public:
  static inline bool IS_ADS_ACTIVE = true;
  InteractionZone* curInteractionRewardedZone = nullptr;
  bool isRewardedSpecial = false;
  bool isJustRewardedWatched = false;
  bool isFirstInterstitialControlActive = false;

  void Awake() override;
  void Start() override;

  // Asks for an interstitial now, or in 2.5 s with `delay`, unless the policy holds it back.
  void TryShowInterstitial(bool delay);
  bool IsRewardedReady() const;
  bool IsInterstitialReady() const { return IS_ADS_ACTIVE; }

 private:
  friend struct BestAdManagerAccess;  // tests
  static void ShowInterstitialNow();
};

}  // namespace av
