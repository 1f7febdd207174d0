// What a rewarded advert pays, and when: a pad's purchase or the one-time gift, 0.2 s after the
// advert was watched to the end, nothing for one closed early, the 45 s cool-down of interstitials,
// and the moments interstitials must wait for.
#include <gtest/gtest.h>

#include <string>

#include "purchases_fixture.h"

namespace av::testing {
namespace {

int InterstitialRequests() { return GamePublisher()->ads.requestCount(AdKind::Interstitial); }

class AdRewardsTest : public PurchasesTest {
 protected:
  void SetUp() override {
    PurchasesTest::SetUp();
    AddPad("Prefabs/Pads/StoragePad", "Pad", 0,
           {{"interactionType", "Upgrade_Storage"}, {"reqBaseGold", 50}, {"reqExtraGoldPerLevel", 25},
            {"maxUpgrade", 10}, {"upgradePerLevel", 3}},
           2);
    StoreInt("level", 2);  // island 2: no opening grace for interstitials
    Load();
    ads = RootManager::adManager;
    pad = &Zone("Pad");
  }
  BestAdManager* ads = nullptr;
  InteractionZone* pad = nullptr;
};

TEST_F(AdRewardsTest, AWatchedAdvertPaysItsPadAFifthOfASecondLaterAndHoldsInterstitialsFor45s) {
  ASSERT_TRUE(ads->TryShowRewardedWith(*pad));  // finishes at once
  EXPECT_EQ(pad->level, 1);
  Run(0.15);
  EXPECT_EQ(pad->level, 1);
  Run(0.1);
  EXPECT_EQ(pad->level, 2);
  EXPECT_EQ(Collector().storageLevel, 2);
  EXPECT_EQ(ads->curInteractionRewardedZone.get(), nullptr);
  EXPECT_TRUE(ads->isJustRewardedWatched);
  const int before = InterstitialRequests();
  ads->TryShowInterstitial(false);
  EXPECT_EQ(InterstitialRequests(), before);
  Run(30);
  // A second watched advert starts the 45 s again.
  gui->PopUpClose();
  Run(2.1);
  ASSERT_TRUE(ads->TryShowRewardedWith(*pad));
  Run(44.5);
  EXPECT_TRUE(ads->isJustRewardedWatched);
  Run(0.8);
  EXPECT_FALSE(ads->isJustRewardedWatched);
  ads->TryShowInterstitial(false);
  EXPECT_EQ(InterstitialRequests(), before + 1);
}

TEST_F(AdRewardsTest, AnAdvertClosedEarlyPaysNothingAndLeavesNothingForTheNextOne) {
  GamePublisher()->ads.SetWatchMode(AdWatchMode::CloseAtOnce);
  const float speed = CharCollector::baseGatherSpeed;
  ASSERT_TRUE(ads->TryShowSpecialRewarded());  // the gift's advert, closed at once
  Run(0.5);
  EXPECT_EQ(CharCollector::baseGatherSpeed, speed);
  EXPECT_FALSE(ads->isRewardedSpecial);
  EXPECT_FALSE(ads->isJustRewardedWatched);
  // The pad's advert watched to the end pays the pad, not the gift that was left unpaid.
  GamePublisher()->ads.SetWatchMode(AdWatchMode::FinishAtOnce);
  Run(2.1);
  ASSERT_TRUE(ads->TryShowRewardedWith(*pad));
  Run(0.3);
  EXPECT_EQ(pad->level, 2);
  EXPECT_EQ(CharCollector::baseGatherSpeed, speed);
  EXPECT_FALSE(CharCollector::speedUpRunning());
  // And the other way round: a pad's advert closed early, then the gift's watched.
  GamePublisher()->ads.SetWatchMode(AdWatchMode::CloseAtOnce);
  Run(2.1);
  ASSERT_TRUE(ads->TryShowRewardedWith(*pad));
  GamePublisher()->ads.SetWatchMode(AdWatchMode::FinishAtOnce);
  Run(2.1);
  ASSERT_TRUE(ads->TryShowSpecialRewarded());
  Run(0.3);
  EXPECT_EQ(pad->level, 2);
  EXPECT_TRUE(CharCollector::speedUpRunning());
  Run(61);
}

TEST_F(AdRewardsTest, WithoutAReadyAdvertNothingIsShownOrChanged) {
  ASSERT_TRUE(GamePublisher()->ads.ShowRewarded([](bool) {}));  // a card is up: none ready now
  GamePublisher()->ads.SetWatchMode(AdWatchMode::Countdown);
  EXPECT_FALSE(ads->TryShowRewardedWith(*pad));
  EXPECT_FALSE(ads->TryShowSpecialRewarded());
  EXPECT_EQ(ads->curInteractionRewardedZone.get(), nullptr);
  EXPECT_FALSE(ads->isRewardedSpecial);
}

TEST_F(AdRewardsTest, APadGoneBeforeTheRewardGetsNothing) {
  ASSERT_TRUE(ads->TryShowRewardedWith(*pad));
  scene.Destroy(&pad->gameObject());
  Run(0.3);
  EXPECT_EQ(Collector().storageLevel, 1);
  EXPECT_EQ(ads->curInteractionRewardedZone.get(), nullptr);
}

TEST_F(AdRewardsTest, InterstitialsWaitWhileAPopupOrAMessageIsUp) {
  struct Case {
    const char* what;
    std::function<void()> arrange;
    const char* hold;
  };
  const Case cases[] = {
      {"a popup", [this] { pad->InteractWith(Collector()); }, "popup open"},
      {"a message", [this] { gui->PopText("Buy at least two mounts from the stable.", false, "#FFFFFF"); },
       "message on screen"},
      {"the menu", [this] { gui->UIStateOverride(UIState::LevelMenu, SceneState::LevelMenu); }, "menu open"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.arrange();
    Step();
    EXPECT_EQ(ads->InterstitialHold(), c.hold);
    gui->PopUpClose();
    gui->UIStateOverride(UIState::MainMenu, SceneState::InGame);
    Run(4);  // a message fades 2.5 s after it came, in half a second
    EXPECT_EQ(ads->InterstitialHold(), "");
  }
}

TEST_F(AdRewardsTest, AMessageShowsFirstAndTheInterstitialAfterItFaded) {
  PublisherSettings s = GamePublisher()->settings();
  ASSERT_GT(s.interstitialSessionGraceSeconds, 0);
  Run(s.interstitialSessionGraceSeconds + 1);  // past the session's opening minutes
  GamePublisher()->ads.SetWatchMode(AdWatchMode::Countdown);
  gui->PopText("Buy at least two mounts from the stable.", false, "#FFFFFF");
  ads->TryShowInterstitial(false);
  EXPECT_FALSE(GamePublisher()->ads.showing());
  EXPECT_TRUE(GamePublisher()->ads.interstitialWaiting());
  // The message stays 2.5 s and fades in half a second; the advert comes once it has faded.
  const double asked = scene.clock().realTime();
  while (!GamePublisher()->ads.showing() && scene.clock().realTime() < asked + 10) Step();
  EXPECT_EQ(GamePublisher()->ads.showingKind(), AdKind::Interstitial);
  EXPECT_GE(scene.clock().realTime() - asked, 2.95);
  EXPECT_LE(scene.clock().realTime() - asked, 3.2);
  EXPECT_LE(gui->popupText->color.a, 0.01f);
}

TEST_F(AdRewardsTest, TheGiftPopupOffersTheSpeedUpAndLoseItKeepsThePickup) {
  GameObject& gift = scene.CreateObject("Gift");
  gameplay->interactor->activeSpecialRewardObject = &gift;
  ads->ShowSpecialRewardPopup();
  Step();
  ASSERT_NE(Popup(), nullptr);
  EXPECT_EQ(Popup()->upperTitle->text, "ONE TIME GIFT!");
  EXPECT_EQ(Popup()->header->text, "Watch Ad & Speed Up");
  EXPECT_EQ(Popup()->infoText->text, "50% more axe & pickaxe speed for a minute?");
  EXPECT_TRUE(PopupShowsVideo());
  EXPECT_EQ(Popup()->optionalButtonText->text, "Lose It");
  ASSERT_TRUE(Tap("OptionalButton"));
  Step();
  EXPECT_EQ(Popup(), nullptr);
  EXPECT_FALSE(gift.destroyed());
  EXPECT_EQ(gameplay->interactor->activeSpecialRewardObject.get(), nullptr);
  // Offered again and watched: the pickup goes and the speed-up comes.
  gameplay->interactor->activeSpecialRewardObject = &gift;
  ads->ShowSpecialRewardPopup();
  Step();
  Weak<GameObject> giftRef(&gift);
  ASSERT_TRUE(Tap("PositiveButton"));
  EXPECT_FALSE(giftRef);
  Run(0.3);
  EXPECT_TRUE(CharCollector::speedUpRunning());
  EXPECT_NEAR(CharCollector::baseGatherSpeed, CharCollector::unboostedGatherSpeed * 1.5f, 1e-5f);
  Run(61);
  EXPECT_FALSE(CharCollector::speedUpRunning());
}

TEST_F(AdRewardsTest, NoInterstitialIsAskedForOnceAdvertsAreRemoved) {
  const int before = InterstitialRequests();
  ads->TryShowInterstitial(false);
  EXPECT_EQ(InterstitialRequests(), before + 1);
  GamePublisher()->BuyRemoveAds();
  ads->TryShowInterstitial(false);
  ads->TryShowInterstitial(true);
  Run(3);
  EXPECT_EQ(InterstitialRequests(), before + 1);
  EXPECT_TRUE(ads->IsRewardedReady());  // rewarded adverts stay: the player asks for them
}

TEST_F(AdRewardsTest, TheAdvertCardIsDrawnOverTheScreenInterface) {
  GamePublisher()->ads.SetWatchMode(AdWatchMode::Countdown);
  auto overlayQuads = [this] { return Dump().Build(scene, {"render"})["render"]["overlayQuads"].get<int>(); };
  Step();
  const int interfaceOnly = overlayQuads();
  ASSERT_TRUE(ads->TryShowRewardedWith(*pad));
  Step();
  EXPECT_GT(overlayQuads(), interfaceOnly + 3);  // the dimmed screen, the card, its bar and close button
}

}  // namespace
}  // namespace av::testing
