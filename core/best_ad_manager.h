#pragma once
// When the game asks the publisher for an advert and what a watched advert gives. Interstitials come
// at natural pauses, held back during the opening grace period of island 1 and for 45 s after a
// watched rewarded advert; rewarded adverts pay for a pad's purchase or for the one-time gift (a
// gathering speed-up).
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "core/duo_behaviour.h"
#include "platform/scene/registry.h"
#include "platform/scene/weak.h"

namespace av {

class InteractionZone;

class BestAdManager : public DuoBehaviour {
 public:
  static inline bool IS_ADS_ACTIVE = true;
  static constexpr float kGraceSeconds = 60;           // the opening grace on island 1
  static constexpr float kInterstitialDelay = 2.5f;    // TryShowInterstitial(true)
  static constexpr float kRewardDelay = 0.2f;          // from a watched advert to its reward
  static constexpr float kCoolDownSeconds = 45;        // no interstitial this long after a reward
  static constexpr int kCoolDownTag = 45;

  // ---- fields, in declared order
  Weak<InteractionZone> curInteractionRewardedZone;  // the pad whose rewarded advert is showing
  bool isRewardedSpecial = false;                    // the rewarded advert showing is the gift's
  bool isJustRewardedWatched = false;
  bool isFirstInterstitialControlActive = false;

  void Awake() override;
  // Starts the opening grace and tells the publisher when interstitials must wait (a popup or the
  // level menu is open, a message is on screen).
  void Start() override;

  // Asks for an interstitial now, or in 2.5 s with `delay`, unless the policy holds it back.
  void TryShowInterstitial(bool delay);
  bool IsRewardedReady() const;
  bool IsInterstitialReady() const { return IS_ADS_ACTIVE; }
  // Shows a rewarded advert that pays `zone`'s purchase when watched to the end; false (nothing
  // changed) when none is ready.
  bool TryShowRewardedWith(InteractionZone& zone);
  // Shows a rewarded advert for the one-time gift; false when none is ready.
  bool TryShowSpecialRewarded();
  // Offers the one-time gift the player walked into (the interactor's activeSpecialRewardObject).
  void ShowSpecialRewardPopup();

  // Why an interstitial must wait now ("" when it need not): a popup or the level menu is open, or
  // a message the player must read is on screen.
  std::string InterstitialHold() const;

 private:
  friend struct BestAdManagerAccess;  // tests
  static void ShowInterstitialNow();
  // A rewarded advert was watched to the end: 0.2 s later its reward, and the 45 s cool-down.
  void RewardedCompleted();
  // A rewarded advert ended early: it pays nothing, and nothing of it is left for a later advert.
  void RewardedAbandoned();
};

// Adds "graceActive", "justRewardedWatched" and the policy's "rewardedReady" to "adverts", and "gift"
// (null, or the one-time gift pickup of the island: {"position", "active"}).
void DumpAdPolicy(Scene& scene, nlohmann::json& out);

}  // namespace av
