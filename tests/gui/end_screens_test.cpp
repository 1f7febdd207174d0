// The success and failed screens, the dimming panel under them and their buttons.
#include <algorithm>
#include <stdexcept>

#include "gui_fixture.h"

namespace av {
namespace {

using testing::GuiTest;

// Opens the end screens through SetUIState and follows them on the simulated clock. A request
// shows the dimming panel at once, the screen opens 0.25 s later, and its buttons are armed 0.5 s
// after that. Until then `_isTransition` is true and `_buttonState` false; arming flips both and
// sets `guiActiveState`. An accepted press disarms the buttons, ends the island and brings the
// main menu back. A test has to wait for arming before it presses, and for the close before it
// opens the next screen.
const std::string kSuccess = "LevelSuccessSection/";
const std::string kFailed = "LevelFailedSection/";
const std::string kCoinCounter = "SafeArea/CollectibleSection/CollectibleMyLand3D/CollectibleTextCoin";

class EndScreenTest : public GuiTest {
 protected:
  // The canvas after its main-menu start has settled.
  void SetUp() override {
    MakeCanvas();
    Run(0.5);
  }
  // Counts the HUD's own icon as well, so 1 means that nothing is flying and 2 that one copy is.
  // Destroyed objects are left out because they may still be listed as children.
  int CollectibleIcons() {
    int n = 0;
    for (Transform* c : Obj("SafeArea/CollectibleSection").transform().children())
      if (c->gameObject().name() == "CollectibleIcon" && !c->gameObject().destroyed()) ++n;
    return n;
  }
};

// One row of input with the texts it must give. The normal button shows coins × multiplier, the
// rewarded one four times that: 37.5 coins at 2 give 75 and 300, with multipliers 2x and 8x.
struct SuccessCase {
  float coins, multiplier;
  const char* counted;         // what the count-up ends at
  const char* multiplierText;  // title multiplier
  const char* rewardedMultiplier, *rewardedAmount;
  const char* normalMultiplier, *normalAmount;
  const char* hudCoins;        // the HUD coin total after the coin flight
};

TEST_F(EndScreenTest, SuccessScreenTextsFollowCoinsAndMultiplier) {
  // 12.5 shows where the formats differ: the count-up and the HUD end at 12, while the button
  // keeps 12.5. In the same way 1500 has a thousands comma only in the count-up.
  const SuccessCase cases[] = {
      {10, 1, "10", "1x", "4x", "40", "1x", "10", "10"},
      {12.5f, 1, "12", "1x", "4x", "50", "1x", "12.5", "12"},
      {37.5f, 2, "75", "2x", "8x", "300", "2x", "75", "75"},
      {1000, 1.5f, "1,500", "1.5x", "6x", "6000", "1.5x", "1500", "1500"},
      {0, 1, "0", "1x", "4x", "0", "1x", "0", "0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.coins);
    // Each case starts from 0, so hudCoins is what this case alone brings in.
    Obj(kCoinCounter).GetComponent<Text>()->SetText("0");
    gui->SetUIState(UIState::SuccessLevel, true, c.coins, c.multiplier);
    Run(3);
    ASSERT_TRUE(IsActive("LevelSuccessSection"));
    EXPECT_EQ(TextAt(kSuccess + "EarnedAmountText"), c.counted);
    EXPECT_EQ(TextAt(kSuccess + "MultiplierAmountText"), c.multiplierText);
    EXPECT_EQ(TextAt(kSuccess + "ButtonRewarded/RewardedMultiplierAmountText"), c.rewardedMultiplier);
    EXPECT_EQ(TextAt(kSuccess + "ButtonRewarded/EarnedAmountTextButtonRewarded"), c.rewardedAmount);
    EXPECT_EQ(TextAt(kSuccess + "ButtonNormal/NormalMultiplierAmountText"), c.normalMultiplier);
    EXPECT_EQ(TextAt(kSuccess + "ButtonNormal/EarnedAmountTextButtonNormal"), c.normalAmount);
    EXPECT_EQ(TextAt(kCoinCounter), c.hudCoins);
    const std::string title = TextAt(kSuccess + "TitleText");
    // Which title comes up is not fixed, so it only has to be one of the list.
    EXPECT_NE(std::find(gui->SuccessTexts.begin(), gui->SuccessTexts.end(), title), gui->SuccessTexts.end()) << title;
    // Close it for the next case.
    Tap("ButtonNormal");
    // The screen and the panel need this time to close. While the panel is still shown, the next
    // case's request would open nothing.
    Run(1);
    ASSERT_FALSE(IsActive("LevelSuccessSection"));
  }
}

TEST_F(EndScreenTest, SuccessScreenTimings) {
  const double t0 = Now();
  gui->SetUIState(UIState::SuccessLevel, false, 10, 1);
  // Dimming first: the panel fades to half opacity in 0.25 s, then the screen opens.
  EXPECT_TRUE(IsActive("SafeArea/DIMBg"));
  EXPECT_FALSE(IsActive("LevelSuccessSection"));
  Run(0.2);
  EXPECT_FALSE(IsActive("LevelSuccessSection"));
  // Waits are worked out from a saved start time, so the length of earlier runs does not add up to
  // an error. The extra 1e-6 carries the clock just past the moment.
  Run(t0 + 0.25 - Now() + 1e-6);
  EXPECT_NEAR(Alpha("SafeArea/DIMBg"), 0.5f, 1e-4);
  EXPECT_TRUE(IsActive("LevelSuccessSection"));
  // An open screen is not yet a usable one: the transition flag is up and the buttons are still
  // unarmed.
  EXPECT_TRUE(gui->_isTransition);
  EXPECT_FALSE(gui->_buttonState);
  const double opened = Now();
  // The rewarded button grows to 0.75 in 0.25 s, then pulses between 0.75 and 0.8.
  Run(0.25);
  EXPECT_NEAR(ScaleAt(kSuccess + "ButtonRewarded"), 0.75f, 0.01f);
  Run(0.125);
  const float pulsing = ScaleAt(kSuccess + "ButtonRewarded");
  EXPECT_GT(pulsing, 0.75f);
  EXPECT_LE(pulsing, 0.8f + 1e-4f);
  // The button background's fade arms the buttons after 0.5 s.
  Run(opened + 0.5 - Now() - 2.0 / 60);
  // Two frames before the 0.5 s mark nothing has changed. Just past it the transition ends, the
  // buttons are armed and the active state becomes SuccessLevel, all together.
  EXPECT_FALSE(gui->_buttonState);
  EXPECT_EQ(gui->guiActiveState, UIState::MainMenu);
  Run(opened + 0.5 - Now() + 1e-6);
  EXPECT_FALSE(gui->_isTransition);
  EXPECT_TRUE(gui->_buttonState);
  EXPECT_EQ(gui->guiActiveState, UIState::SuccessLevel);
  for (const char* faded : {"TitleBg", "TitleText", "MultiplierAmountText", "EarnedAmountText", "CollectibleIcon",
                            "ButtonBg", "RewardedIcon"})
    EXPECT_NEAR(Alpha(kSuccess + faded), 1, 1e-4) << faded;
  // The normal button waits 1.5 s and grows to 0.65 in 0.5 s, after the others.
  Run(opened + 1.5 - Now() - 1.0 / 60);
  // One frame before its 1.5 s delay is over the button still has scale 0. The next check catches
  // it partway through growing, the last one at full size.
  EXPECT_FLOAT_EQ(ScaleAt(kSuccess + "ButtonNormal"), 0);
  Run(0.25);
  EXPECT_GT(ScaleAt(kSuccess + "ButtonNormal"), 0.1f);
  Run(opened + 2.0 - Now() + 1e-6);
  EXPECT_NEAR(ScaleAt(kSuccess + "ButtonNormal"), 0.65f, 1e-4);
}

TEST_F(EndScreenTest, SuccessScreenFliesOneCoinIconForTheCount) {
  gui->SetUIState(UIState::SuccessLevel, false, 250, 1);
  // The icon starts flying when the screen's coin icon has faded in (0.25 + 0.25 s).
  Run(0.25 + 0.25 - 2.0 / 60);
  // Two frames before the 0.5 s mark there is only the HUD's icon. Three frames later, one past
  // the mark, the copy is there too.
  EXPECT_EQ(CollectibleIcons(), 1);
  Run(3.0 / 60);
  EXPECT_EQ(CollectibleIcons(), 2);
  Run(2);
  EXPECT_EQ(CollectibleIcons(), 1);  // the copy is gone
  EXPECT_EQ(TextAt(kCoinCounter), "250");
}

TEST_F(EndScreenTest, FailedScreenOpensAndArms) {
  const double t0 = Now();
  gui->SetUIState(UIState::FailLevel, true, 0, 1);
  Run(0.25 + 1e-6 - (Now() - t0));
  ASSERT_TRUE(IsActive("LevelFailedSection"));
  EXPECT_TRUE(gui->_isTransition);
  const std::string title = TextAt(kFailed + "TitleText");
  EXPECT_NE(std::find(gui->FailTexts.begin(), gui->FailTexts.end(), title), gui->FailTexts.end()) << title;
  // Now 0.5 s after opening, when the buttons are armed. The 1.5 s run further down reaches 2 s,
  // when the normal button has its full size.
  Run(0.5);
  EXPECT_TRUE(gui->_buttonState);
  EXPECT_EQ(gui->guiActiveState, UIState::FailLevel);
  for (const char* faded : {"TitleBg", "TitleText", "SadFace", "ButtonBg"})
    EXPECT_NEAR(Alpha(kFailed + faded), 1, 1e-4) << faded;
  Run(1.5);
  EXPECT_NEAR(ScaleAt(kFailed + "ButtonNormal"), 0.65f, 1e-4);
  const float rewarded = ScaleAt(kFailed + "ButtonRewarded");
  // The rewarded button keeps pulsing, so its scale may be anywhere from 0.75 to 0.8 at this
  // moment.
  EXPECT_GE(rewarded, 0.75f - 1e-4f);
  EXPECT_LE(rewarded, 0.8f + 1e-4f);
}

TEST_F(EndScreenTest, StateRequestsWhileAScreenAnimatesInAreDropped) {
  gui->SetUIState(UIState::SuccessLevel, true, 10, 1);
  // The screen opened at 0.25 s and animates in until 0.75 s, so the requests below fall inside
  // the transition.
  Run(0.3);
  ASSERT_TRUE(gui->_isTransition);
  // Level 9 serves as a marker: if `_currentLevel` does not take it over, the main-menu request
  // was not carried out.
  Prefs().SetInt("level", 9);
  gui->SetUIState(UIState::MainMenu, true, 0, 1);
  gui->SetUIState(UIState::Preload, true, 0, 1);  // not even rejected while dropped
  EXPECT_NE(gui->_currentLevel, 9);
  Run(1);
  EXPECT_TRUE(IsActive("LevelSuccessSection"));
  EXPECT_EQ(gui->guiActiveState, UIState::SuccessLevel);
}

TEST_F(EndScreenTest, DimmingWhileThePanelIsShownOpensNothing) {
  gui->SetUIState(UIState::FailLevel, true, 0, 1);
  // The first request has already put the panel up in this same frame, so this one finds it shown
  // and opens nothing, even though no screen is open yet.
  gui->SetUIState(UIState::SuccessLevel, true, 10, 1);
  Run(1);
  EXPECT_TRUE(IsActive("LevelFailedSection"));
  EXPECT_FALSE(IsActive("LevelSuccessSection"));
  // An open screen is not opened again either.
  gui->SetUIState(UIState::FailLevel, true, 0, 1);
  Run(1);
  EXPECT_EQ(gui->guiActiveState, UIState::FailLevel);
}

struct ButtonCase {
  UIState screen;
  const char* button;
  int successes, fails;  // what the level manager hears
};

// Each case builds its own island and play state and presses one button, then checks the game
// state, the saved level and counters, and the way back to the main menu. The cases share one
// canvas, so each has to leave it closed for the next.
TEST_F(EndScreenTest, EveryEndButtonEndsTheIslandTheSameWay) {
  const ButtonCase cases[] = {
      {UIState::SuccessLevel, "ButtonRewarded", 1, 0},
      {UIState::SuccessLevel, "ButtonNormal", 1, 0},
      {UIState::FailLevel, "ButtonRewarded", 0, 1},
      {UIState::FailLevel, "ButtonNormal", 0, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.button);
    SCOPED_TRACE(static_cast<int>(c.screen));
    const std::string screen = c.screen == UIState::SuccessLevel ? "LevelSuccessSection" : "LevelFailedSection";
    // A success must raise this level to 3, a failure leave it at 2.
    Prefs().SetInt("level", 2);
    // The counters keep growing from case to case, so they are read here and only the difference
    // is checked.
    const int wins = Prefs().GetInt("win_count"), losses = Prefs().GetInt("lose_count");
    gameplay->state = SceneState::InGame;
    GameObject& island = scene.CreateObject("Island");
    gameplay->world = &island;
    // A weak handle does not keep the island alive, so it reads null once the press has destroyed
    // it.
    Weak<GameObject> islandLeft(&island);
    gui->SetUIState(c.screen, true, 20, 1);
    // 0.25 s of dimming and 2 s until the normal button is full size make 2.25 s, so both buttons
    // are ready to tap.
    Run(2.5);
    ASSERT_TRUE(gui->_buttonState);
    Tap(c.button);
    EXPECT_FALSE(gui->_buttonState);
    // The island's play state is over ...
    EXPECT_EQ(gameplay->state, SceneState::MainMenu);
    EXPECT_EQ(islandLeft.get(), nullptr);
    // ... and the level manager heard how it ended.
    EXPECT_EQ(Prefs().GetInt("level"), 2 + c.successes);
    EXPECT_EQ(Prefs().GetInt("win_count"), wins + c.successes);
    EXPECT_EQ(Prefs().GetInt("lose_count"), losses + c.fails);
    // One press per screen.
    gameplay->state = SceneState::InGame;
    // The play state was set back to InGame first. If the second tap did anything, it would show
    // as a change to MainMenu, to the level or to the counters.
    Tap(c.button);
    EXPECT_EQ(gameplay->state, SceneState::InGame);
    EXPECT_EQ(Prefs().GetInt("level"), 2 + c.successes);
    EXPECT_EQ(Prefs().GetInt("win_count") + Prefs().GetInt("lose_count"), wins + losses + 1);
    // The main menu comes back: the screen and the panel close, the UI state follows 0.25 s later.
    EXPECT_EQ(gui->guiActiveState, c.screen);
    Run(0.26);
    EXPECT_EQ(gui->guiActiveState, UIState::MainMenu);
    Run(0.2);
    EXPECT_FALSE(IsActive(screen));
    EXPECT_FALSE(IsActive("SafeArea/DIMBg"));
    // Both buttons are back at scale 0, the size from which they grow when the screen opens again.
    EXPECT_FLOAT_EQ(ScaleAt(screen + "/ButtonRewarded"), 0);
    EXPECT_FLOAT_EQ(ScaleAt(screen + "/ButtonNormal"), 0);
  }
}

TEST_F(EndScreenTest, ButtonsBeforeTheyAreArmedDoNothing) {
  gui->SetUIState(UIState::SuccessLevel, true, 10, 1);
  // 0.15 s after opening: the screen is shown, but arming is still 0.35 s away.
  Run(0.4);
  ASSERT_TRUE(IsActive("LevelSuccessSection"));
  ASSERT_FALSE(gui->_buttonState);
  gameplay->state = SceneState::InGame;
  GuiManagerAccess::SuccessButton(*gui, ButtonType::Rewarded);
  // An armed handler throws for an unknown type. Nothing here catches, so this passes only if the
  // armed check comes before the type check.
  GuiManagerAccess::SuccessButton(*gui, static_cast<ButtonType>(7));  // not armed: not even rejected
  EXPECT_EQ(gameplay->state, SceneState::InGame);
  Run(0.5);
  EXPECT_TRUE(gui->_buttonState);
  EXPECT_TRUE(IsActive("LevelSuccessSection"));
}

TEST_F(EndScreenTest, UnknownButtonTypeIsRejectedAndKeepsTheButtonsArmed) {
  gui->SetUIState(UIState::FailLevel, true, 0, 1);
  Run(1);
  ASSERT_TRUE(gui->_buttonState);
  gameplay->state = SceneState::InGame;
  // Both handlers are tried on the failed screen. While the buttons are armed each gets as far as
  // its type check, whichever screen is open.
  for (auto press : {&GuiManagerAccess::SuccessButton, &GuiManagerAccess::FailButton}) {
    try {
      press(*gui, static_cast<ButtonType>(2));
      ADD_FAILURE() << "accepted button type 2";
    } catch (const std::out_of_range& e) {
      EXPECT_STREQ(e.what(), "buttonType");
    }
  }
  // The rejected presses must not use up the one press a screen allows. The valid press below
  // still works and disarms the buttons.
  EXPECT_TRUE(gui->_buttonState);
  EXPECT_EQ(gameplay->state, SceneState::InGame);
  GuiManagerAccess::FailButton(*gui, ButtonType::Normal);
  EXPECT_FALSE(gui->_buttonState);
}

TEST_F(EndScreenTest, ClosingAScreenThatIsNotShownLeavesThePanelAlone) {
  // The main menu closes both screens; neither is shown, so the dimming panel stays as it is.
  Obj("SafeArea/DIMBg").SetActive(true);
  // Half opacity is what the panel has under an open screen, so a fade started by mistake would
  // show in the alpha.
  Obj("SafeArea/DIMBg").GetComponent<Image>()->color.a = 0.5f;
  gui->SetUIState(UIState::MainMenu, true, 0, 1);
  Run(1);
  EXPECT_TRUE(IsActive("SafeArea/DIMBg"));
  EXPECT_FLOAT_EQ(Alpha("SafeArea/DIMBg"), 0.5f);
}

}  // namespace
}  // namespace av
