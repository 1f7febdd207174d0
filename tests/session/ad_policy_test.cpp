// When the advert policy asks the publisher for an interstitial.
#include <string>
#include <vector>

#include "core/best_ad_manager.h"
#include "platform/sdk/publisher.h"
#include "session_fixture.h"

namespace av::testing {
namespace {

// Each test loads the main scene, steers the advert policy through its public flags or the clock,
// and reads the publisher's count of interstitial requests. Whether an advert was asked for is
// judged by the change in that count, so requests made while loading do not matter.
int InterstitialRequests() { return GamePublisher()->ads.requestCount(AdKind::Interstitial); }

TEST_F(SessionTest, InterstitialsHeldBackByTheGracePeriodTheCoolDownAndTheSwitch) {
  struct Case {
    const char* label;
    int storedLevel;
    int structuresBuilt;
    bool graceOver;
    bool justRewarded;
    bool adsActive;
    int requests;
  };
  // The opening grace holds adverts back only on island 1 with nothing built: one finished
  // building, or island 2, lets the request through with the grace still active.
  const std::vector<Case> cases = {
      {"island 1, opening grace, nothing built", 1, 0, false, false, true, 0},
      {"island 1, opening grace, a building done", 1, 1, false, false, true, 1},
      {"island 1 after the grace period", 1, 0, true, false, true, 1},
      {"island 2 during the grace period", 2, 0, false, false, true, 1},
      {"cool-down after a rewarded advert", 2, 3, true, true, true, 0},
      {"adverts switched off", 2, 3, true, false, false, 0},
  };
  StoreInt("level", 1);
  LoadMain();
  BestAdManager* ads = RootManager::adManager;
  ASSERT_NE(ads, nullptr);
  EXPECT_TRUE(ads->isFirstInterstitialControlActive);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    levels->InitWithLevel(c.storedLevel);
    gameplay->totalStructureBuilt = c.structuresBuilt;
    // The flag is true while the grace lasts, hence the negation.
    ads->isFirstInterstitialControlActive = !c.graceOver;
    ads->isJustRewardedWatched = c.justRewarded;
    BestAdManager::IS_ADS_ACTIVE = c.adsActive;
    const int before = InterstitialRequests();
    ads->TryShowInterstitial(false);
    EXPECT_EQ(InterstitialRequests() - before, c.requests);
    GamePublisher()->ads.Close();
  }
  // This switch is static and the last row leaves it off, so later tests in the same process would
  // inherit that.
  BestAdManager::IS_ADS_ACTIVE = true;
}

TEST_F(SessionTest, DelayedInterstitialIsAskedForTwoAndAHalfSecondsLater) {
  StoreInt("level", 2);
  LoadMain();
  BestAdManager* ads = RootManager::adManager;
  const int before = InterstitialRequests();
  ads->TryShowInterstitial(true);
  Run(2.4);
  EXPECT_EQ(InterstitialRequests(), before);
  Run(0.2);
  EXPECT_EQ(InterstitialRequests(), before + 1);
}

TEST_F(SessionTest, OpeningGraceEndsAfterAMinute) {
  LoadMain();
  BestAdManager* ads = RootManager::adManager;
  EXPECT_TRUE(ads->isFirstInterstitialControlActive);
  // LoadMain has already run half a second, so 59 more stay short of the minute and another 1.5
  // pass it.
  scene.clock().setTimeScale(10);  // a minute of game time in fewer frames
  Run(59);
  EXPECT_TRUE(ads->isFirstInterstitialControlActive);
  Run(1.5);
  EXPECT_FALSE(ads->isFirstInterstitialControlActive);
}

}  // namespace
}  // namespace av::testing
