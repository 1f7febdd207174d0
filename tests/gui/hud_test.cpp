// The heads-up display: the counters and their icon pops, the pop text, the floating plus-number,
// the coin flight, the collectible section and the dump of what the HUD shows.
#include <algorithm>
#include <set>

#include "core/player_preferences.h"
#include "gui_fixture.h"

namespace av {
namespace {

using testing::GuiTest;

// Checks what the heads-up display shows by calling GUIManager and reading text, scale, alpha and
// position back at chosen moments. HudTest opens the canvas and lets the main menu settle, so each
// of its cases starts with the collectible section open. Pop text, floating text and the coin
// count carry state from one call to the next, so several cases call again while the first effect
// is still running and check what is kept, replaced or restarted. Times are sums of 1/60 s frames,
// with checks placed shortly before and after the moment something should change.
const std::string kSection = "SafeArea/CollectibleSection/";
// Built from kSection and so must stay below it: strings at namespace scope in one file are
// initialised in the order they are declared.
const std::string kLand = kSection + "CollectibleMyLand3D/";
const std::string kPop = "PopUpText";
const std::string kFloat = kSection + "CollectedAmountText";

class HudTest : public GuiTest {
 protected:
  // The canvas after its main-menu start has settled: the collectible section is open.
  void SetUp() override {
    MakeCanvas();
    Run(0.5);
  }
  // Counts the section's direct children that carry the template's name, since a flying coin has
  // the same name as its template. A child already marked destroyed may still be listed and is
  // skipped. With the template and one coin in flight, n is 2 and the result 1.
  int FlyingIcons() {
    int n = 0;
    for (Transform* c : Obj("SafeArea/CollectibleSection").transform().children())
      if (c->gameObject().name() == "CollectibleIcon" && !c->gameObject().destroyed()) ++n;
    return n - 1;  // the template stays
  }
  Vec3 PositionAt(const std::string& path) { return Obj(path).transform().position(); }
};

// One counter call and its expected result. The label and icon are names below kLand, and
// restScale is the size the icon must shrink back to.
struct CounterCase {
  const char* what;
  std::function<void(GUIManager&)> call;
  const char* label;
  const char* icon;
  const char* expectedText;
  float restScale;
};

TEST_F(HudTest, CountersShowTheFigureAndPopTheirIcon) {
  // The last row sets 0 after 1250, so it also shows that a zero is written out and does not leave
  // the old figure standing.
  const CounterCase cases[] = {
      {"stone", [](GUIManager& g) { g.UpdateGUIResource(ResourceType::Stone, 7); }, "CollectibleTextStone",
       "CollectibleIconStone", "7", 0.47f},
      {"wood", [](GUIManager& g) { g.UpdateGUIResource(ResourceType::Wood, 12); }, "CollectibleTextWood",
       "CollectibleIconWood", "12", 0.47f},
      {"coin", [](GUIManager& g) { g.SetCoin(1250); }, "CollectibleTextCoin", "CollectibleIconCoin", "1250", 0.355f},
      {"no coins", [](GUIManager& g) { g.SetCoin(0); }, "CollectibleTextCoin", "CollectibleIconCoin", "0", 0.355f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    c.call(*gui);
    EXPECT_EQ(TextAt(kLand + c.label), c.expectedText);
    EXPECT_NEAR(ScaleAt(kLand + c.icon), 0.65f, 1e-4);  // jumps at once
    // Half of the 0.5 s shrink, so the scale must lie strictly between the jump and the rest size.
    Run(0.25);
    const float half = ScaleAt(kLand + c.icon);
    EXPECT_LT(half, 0.65f);
    EXPECT_GT(half, c.restScale);
    // The extra 1e-6 is larger than Run's tolerance, which adds one frame and takes the clock past
    // the end of the shrink.
    Run(0.25 + 1e-6);
    EXPECT_NEAR(ScaleAt(kLand + c.icon), c.restScale, 1e-4);
  }
}

TEST_F(HudTest, CounterPopsAgainWhileStillShrinking) {
  gui->UpdateGUIResource(ResourceType::Wood, 1);
  // 0.3 s into the 0.5 s shrink, so the icon is between its two sizes when the second call comes.
  Run(0.3);
  gui->UpdateGUIResource(ResourceType::Wood, 2);
  EXPECT_NEAR(ScaleAt(kLand + "CollectibleIconWood"), 0.65f, 1e-4);
  Run(0.5 + 1e-6);
  // The icon must return to its fixed rest size. Had the second pop taken the scale it interrupted
  // as its rest size, the icon would end too large.
  EXPECT_NEAR(ScaleAt(kLand + "CollectibleIconWood"), 0.47f, 1e-4);
  EXPECT_EQ(TextAt(kLand + "CollectibleTextWood"), "2");
}

TEST_F(HudTest, OtherResourceTypesChangeNothing) {
  gui->UpdateGUIResource(ResourceType::Stone, 3);
  gui->UpdateGUIResource(ResourceType::Wood, 4);
  // Outlasts the 0.5 s pops of the two calls above, so a tween counted below could only come from
  // the calls in the loop.
  Run(0.6);
  for (ResourceType t : {ResourceType::Gold, ResourceType::Corn, ResourceType::Apple, ResourceType::Carrot}) {
    SCOPED_TRACE(EnumName(t));
    gui->UpdateGUIResource(t, 5);
    EXPECT_EQ(TextAt(kLand + "CollectibleTextStone"), "3");
    EXPECT_EQ(TextAt(kLand + "CollectibleTextWood"), "4");
    // Gold is among the tried types, and it must not touch the coin counter either.
    EXPECT_EQ(TextAt(kLand + "CollectibleTextCoin"), "0");
    for (const char* icon : {"CollectibleIconStone", "CollectibleIconWood"}) {
      EXPECT_NEAR(ScaleAt(kLand + icon), 0.47f, 1e-4) << icon;
      // A matching scale alone could miss a tween that has been created but not yet moved the
      // icon, so the tweens are counted too.
      EXPECT_EQ(Tweens::Count(Obj(kLand + icon).transform()), 0) << icon;
    }
  }
}

TEST_F(HudTest, SecondPopTextReplacesTheFirstAndRestartsTheTimer) {
  // Later waits are worked out from this moment and not from each other, so the rounding of Run to
  // whole frames does not build up.
  const double t0 = Now();
  gui->PopText("It is already maxed.", false, "#FFFFFF");
  EXPECT_TRUE(gui->_popTextOnGoing);
  EXPECT_EQ(TextAt(kPop), "It is already maxed.");
  EXPECT_NEAR(ScaleAt(kPop), 1.5f, 1e-4);  // pops in from 1.5
  EXPECT_NEAR(Alpha(kPop), 0, 1e-4);
  Run(0.5 + 1e-6);
  EXPECT_NEAR(ScaleAt(kPop), 1, 1e-4);
  EXPECT_NEAR(Alpha(kPop), 1, 1e-4);
  Run(t0 + 1.0 - Now());
  const double second = Now();
  gui->PopText("Not enough coins.", false, "#FFFFFF");
  // No second pop-in: only the text changes.
  EXPECT_EQ(TextAt(kPop), "Not enough coins.");
  EXPECT_NEAR(ScaleAt(kPop), 1, 1e-4);
  EXPECT_NEAR(Alpha(kPop), 1, 1e-4);
  // 2.5 s after the first message the second still shows in full.
  Run(t0 + 2.5 + 0.1 - Now());
  EXPECT_NEAR(Alpha(kPop), 1, 1e-4);
  EXPECT_NEAR(ScaleAt(kPop), 1, 1e-4);
  // One frame before the second message's 2.5 s are over, which is about 3.5 s after the first
  // call.
  Run(second + 2.5 - 1.0 / 60 - Now());
  EXPECT_NEAR(Alpha(kPop), 1, 1e-4);
  EXPECT_TRUE(gui->_popTextOnGoing);
  // The fade-out starts 2.5 s after the second call and takes 0.5 s.
  Run(second + 2.5 + 0.25 - Now());
  // The flag drops when the fade-out begins, not when it ends: the text is still partly visible
  // here.
  EXPECT_FALSE(gui->_popTextOnGoing);
  EXPECT_LT(Alpha(kPop), 1);
  EXPECT_GT(Alpha(kPop), 0);
  Run(0.25 + 2.0 / 60);
  EXPECT_NEAR(Alpha(kPop), 0, 1e-4);
  EXPECT_NEAR(ScaleAt(kPop), 0, 1e-4);
  // A message that merely replaced another is recorded too, in the order of the calls.
  EXPECT_EQ(gui->popTextsShown(), (std::vector<std::string>{"It is already maxed.", "Not enough coins."}));
}

TEST_F(HudTest, PopTextAfterTheFadeOutPopsInAgain) {
  // Shortens the time a message stays to 1 s, so the 1.2 s run below lands 0.2 s into the 0.5 s
  // fade-out.
  gui->_popTextDuration = 1;
  gui->PopText("one", false, "#FFFFFF");
  Run(1.2);  // fading out
  EXPECT_FALSE(gui->_popTextOnGoing);
  // The flag is already down, so this counts as a new message and pops in from 1.5 although the
  // old one is still partly visible.
  gui->PopText("two", false, "#FFFFFF");
  EXPECT_TRUE(gui->_popTextOnGoing);
  EXPECT_NEAR(ScaleAt(kPop), 1.5f, 1e-4);
  // The earlier fade-out no longer pulls the new message down.
  Run(0.5 + 1e-6);
  EXPECT_NEAR(Alpha(kPop), 1, 1e-4);
  EXPECT_NEAR(ScaleAt(kPop), 1, 1e-4);
  // About 0.92 s after the second call, just inside its own 1 s, so it must still be fully
  // visible.
  Run(0.4);
  EXPECT_NEAR(Alpha(kPop), 1, 1e-4);
}

TEST_F(HudTest, EmptyPopTextShowsASuccessTitle) {
  const std::set<std::string> titles{"Great!", "Awesome!", "Perfect!", "Success!"};
  std::set<std::string> seen;
  // Forty draws make the check for more than one title dependable: if the four titles are equally
  // likely, forty identical ones in a row are practically impossible.
  for (int i = 0; i < 40; ++i) {
    gui->PopText("", false, "#FFFFFF");
    seen.insert(TextAt(kPop));
    EXPECT_TRUE(titles.count(TextAt(kPop))) << TextAt(kPop);
  }
  EXPECT_GT(seen.size(), 1u);  // drawn, not fixed
  EXPECT_TRUE(titles.count(gui->popTextsShown().back()));
}

struct ColourCase {
  const char* given;
  Color expected;
};

TEST_F(HudTest, PopTextTakesTheGivenColour) {
  // The hex pairs are the channels as bytes over 255: 2C is 44, giving about 0.173, CF gives 0.812
  // and 8D gives 0.553.
  const ColourCase cases[] = {
      {"#FFFFFF", Color(1, 1, 1, 1)},
      {"#FF0000", Color(1, 0, 0, 1)},
      {"#2CCF8D", Color(0x2C / 255.0f, 0xCF / 255.0f, 0x8D / 255.0f, 1)},
      {"red", Color(1, 0, 0, 1)},
      {"not a colour", Color(1, 1, 1, 1)},  // a message never vanishes over a bad colour
      {"", Color(1, 1, 1, 1)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.given);
    gui->PopText("Hi", false, c.given);
    // Longer than the 0.5 s pop-in, so alpha has reached 1, but shorter than the 2.5 s display.
    // The later rows therefore arrive while a message is showing, and the colour must change on a
    // replacement as well.
    Run(0.6);
    const Color got = Obj(kPop).GetComponent<Text>()->color;
    EXPECT_NEAR(got.r, c.expected.r, 1e-3);
    EXPECT_NEAR(got.g, c.expected.g, 1e-3);
    EXPECT_NEAR(got.b, c.expected.b, 1e-3);
    EXPECT_NEAR(got.a, 1, 1e-3);
  }
}

TEST_F(HudTest, RepeatingPopTextRunsItsOwnSequence) {
  gui->PopText("Again", true, "#FFFFFF");
  // The repeating form does not raise the flag of the ordinary one, so its progress has to be
  // followed through the named tween.
  EXPECT_FALSE(gui->_popTextOnGoing);
  EXPECT_EQ(Tweens::Count("popTextSeq"), 1);
  // 32 frames, just past the 0.5 s pop-in. The next run ends at frame 88, about 1.47 s, still
  // within the hold, and the one after at frame 103, about 1.72 s, inside the fade-out.
  Run(0.5 + 2.0 / 60);
  EXPECT_NEAR(ScaleAt(kPop), 1, 1e-3);
  EXPECT_NEAR(Alpha(kPop), 1, 1e-3);
  Run(1.0 - 4.0 / 60);  // the hold
  EXPECT_NEAR(Alpha(kPop), 1, 1e-3);
  EXPECT_NEAR(ScaleAt(kPop), 1, 1e-3);
  Run(0.25);
  EXPECT_LT(Alpha(kPop), 1);
  Run(0.5);
  EXPECT_NEAR(Alpha(kPop), 0, 1e-4);
  EXPECT_NEAR(ScaleAt(kPop), 0, 1e-4);
  // A second repeating pop restarts the sequence.
  gui->PopText("Once more", true, "#FFFFFF");
  Run(0.3);
  gui->PopText("And again", true, "#FFFFFF");
  // Still one sequence: the running one is replaced, not joined by a second that would drive the
  // same text.
  EXPECT_EQ(Tweens::Count("popTextSeq"), 1);
  Run(1.0);  // the first sequence would be fading out by now
  EXPECT_NEAR(Alpha(kPop), 1, 1e-3);
  EXPECT_EQ(TextAt(kPop), "And again");
}

// An amount to add and the number of coins expected to fly for it.
struct FlightCase {
  int amount;
  int icons;
};

TEST_F(HudTest, CoinFlightCountsTheWholeAmountWithOneIconAtMost) {
  // The total runs 250, 251, 251, 246: a negative amount is still counted into the figure, but
  // zero and negative amounts send no coin.
  const FlightCase cases[] = {{250, 1}, {1, 1}, {0, 0}, {-5, 0}};
  int shown = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.amount);
    gui->AddCollectibleToUI(c.amount, 100, 1, false, false, Vec3(300, 500, 0));
    EXPECT_EQ(FlyingIcons(), c.icons);
    // The count starts after 0.75 s and takes 0.75 s more.
    Run(0.75 - 2.0 / 60);
    EXPECT_EQ(TextAt(kLand + "CollectibleTextCoin"), std::to_string(shown));
    // 43 frames have passed and 48 more follow, 91 in all or about 1.52 s, just after the count
    // should have ended at 1.5 s.
    Run(0.75 + 3.0 / 60);
    shown += c.amount;
    EXPECT_EQ(TextAt(kLand + "CollectibleTextCoin"), std::to_string(shown));
    Run(0.6);
    EXPECT_EQ(FlyingIcons(), 0);
  }
}

TEST_F(HudTest, FlyingCoinStartsAboveItsOriginAndLandsOnTheTotal) {
  // Remembered so that the last check can show the template itself stayed in place and only its
  // copy flew.
  const Vec3 target = PositionAt(kSection + "CollectibleIcon");
  const float restBg = ScaleAt(kLand + "CollectibleCoinBg");
  gui->AddCollectibleToUI(10, 90, 2, false, false, Vec3(300, 500, 0));
  Transform* icon = nullptr;
  for (Transform* c : Obj("SafeArea/CollectibleSection").transform().children())
    if (c->gameObject().name() == "CollectibleIcon" && c != &Obj(kSection + "CollectibleIcon").transform()) icon = c;
  ASSERT_NE(icon, nullptr);
  // The coin keeps the x of its origin but starts 100 higher, at y 600 for an origin of 500, and
  // at a tenth of the template's scale.
  EXPECT_NEAR(icon->position().x, 300, 1e-3);
  EXPECT_NEAR(icon->position().y, 600, 1e-3);
  EXPECT_NEAR(icon->localScale().x, ScaleAt(kSection + "CollectibleIcon") * 0.1f, 1e-4);
  // The coin is destroyed on arrival, after which the plain pointer must not be used; the weak
  // reference tells whether it is still there.
  Weak<Transform> w(icon);
  // Out by 30..90 on each axis, then to the coin total, each leg at most 0.375 s at speed 2.
  Run(2.0 / 60);
  ASSERT_TRUE(w);
  EXPECT_GT(icon->position().x, 300);
  EXPECT_GT(icon->position().y, 600);
  // It arrives within 0.75 s, and its arrival pops the coin total's background.
  const double start = Now();
  while (w && !w->gameObject().destroyed() && Now() - start < 0.8) Step();
  EXPECT_FALSE(w && !w->gameObject().destroyed());
  // Checked right after the loop ends, because the background shrinks back within the next 0.3 s.
  EXPECT_GT(ScaleAt(kLand + "CollectibleCoinBg"), restBg + 0.1f);
  Run(0.3);
  EXPECT_NEAR(ScaleAt(kLand + "CollectibleCoinBg"), restBg, 1e-4);
  EXPECT_NEAR(PositionAt(kSection + "CollectibleIcon").x, target.x, 1e-3);
}

TEST_F(HudTest, FloatingTextAddsUpWhileItShows) {
  Text& label = *Obj(kFloat).GetComponent<Text>();
  // The label is placed 50 to the right of the given point, x 250 for 200, and then rises by 50
  // within 0.5 s, from y 300 to 350.
  gui->AddFloatingText(5, 0.5f, Vec3(200, 300, 0));  // no camera: already a screen point
  EXPECT_TRUE(gui->_floatingTextOnGoing);
  EXPECT_EQ(label.text, "+5");
  EXPECT_NEAR(label.transform().position().x, 250, 1e-3);
  EXPECT_NEAR(label.transform().position().y, 300, 1e-3);
  EXPECT_NEAR(ScaleAt(kFloat), 1.35f, 1e-4);
  Run(0.5 + 1e-6);
  EXPECT_NEAR(label.transform().position().y, 350, 1e-3);
  EXPECT_NEAR(label.color.a, 1, 1e-4);
  EXPECT_NEAR(ScaleAt(kFloat), 1, 1e-4);
  const double second = Now();
  // The amounts add up, 5 + 3 = 8, while the new position is ignored; otherwise the label would
  // jump away from where the player is reading it.
  gui->AddFloatingText(3, 0.5f, Vec3(0, 0, 0));  // showing: adds, stays where it is
  EXPECT_EQ(label.text, "+8");
  EXPECT_NEAR(label.transform().position().x, 250, 1e-3);
  // The outro runs 1.75 s after the last call and takes 0.35 s.
  Run(second + 1.75 - 1.0 / 60 - Now());
  EXPECT_NEAR(label.color.a, 1, 1e-4);
  Run(0.35 + 3.0 / 60);
  EXPECT_NEAR(label.color.a, 0, 1e-4);
  // The outro lifts the label by another 50, from 350 to 400.
  EXPECT_NEAR(label.transform().position().y, 400, 1e-3);
  EXPECT_FALSE(gui->_floatingTextOnGoing);
  // The next one starts again from its own amount.
  gui->AddFloatingText(2.5f, 0.5f, Vec3(10, 20, 0));
  // Shows that the sum is cleared once the outro has ended; a kept sum would read +10.5.
  EXPECT_EQ(label.text, "+2.5");
}

struct FloatCase {
  float first, second;
  const char* expected;
};

TEST_F(HudTest, FloatingTextSigns) {
  // The sign follows the sum and not the single amounts: 2 and -6 give "-4". A plus is put before
  // zero and above, while a negative number brings its own minus.
  const FloatCase cases[] = {{5, 0, "+5"}, {-3, 1, "-2"}, {-3, -4, "-7"}, {0, 0, "+0"}, {2, -6, "-4"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    gui->AddFloatingText(c.first, 0.2f, Vec3(0, 0, 0));
    gui->AddFloatingText(c.second, 0.2f, Vec3(0, 0, 0));
    EXPECT_EQ(TextAt(kFloat), c.expected);
    // 2.2 s outlasts the 1.75 s wait and the 0.35 s outro, so the next row starts from an empty
    // sum. The assertion below stops the test if that has not happened.
    Run(1.75 + 0.35 + 0.1);
    ASSERT_FALSE(gui->_floatingTextOnGoing);
  }
}

TEST_F(HudTest, FloatingTextDuringItsOutroComesBack) {
  gui->AddFloatingText(4, 0.2f, Vec3(0, 0, 0));
  // About 0.1 s into the 0.35 s outro, when the label is partly faded but its sum is still kept,
  // so adding 1 to 4 gives "+5".
  Run(1.75 + 0.1);  // fading out
  gui->AddFloatingText(1, 0.2f, Vec3(0, 0, 0));
  EXPECT_EQ(TextAt(kFloat), "+5");
  Run(0.3);
  EXPECT_NEAR(Alpha(kFloat), 1, 1e-4);
  // The first outro would have ended about 0.25 s after the second call and dropped this flag, so
  // finding it raised shows that outro was cancelled.
  EXPECT_TRUE(gui->_floatingTextOnGoing);
  Run(1.75 + 0.35);
  EXPECT_NEAR(Alpha(kFloat), 0, 1e-4);
  EXPECT_FALSE(gui->_floatingTextOnGoing);
}

TEST_F(HudTest, CollectibleSectionClosesAndReopensWhole) {
  ASSERT_TRUE(IsActive("SafeArea/CollectibleSection"));
  // Read from the canvas because the background's resting alpha need not be 1; reopening has to
  // bring back this value.
  const float bg = Alpha(kLand + "CollectibleCoinBg");
  gui->KillCollectibleSection();
  Run(0.25);
  EXPECT_TRUE(IsActive("SafeArea/CollectibleSection"));
  EXPECT_LT(Alpha(kLand + "CollectibleTextCoin"), 1);
  Run(0.25 + 2.0 / 60);
  EXPECT_FALSE(IsActive("SafeArea/CollectibleSection"));
  // No frame runs before the checks that follow, so opening must activate the section and restore
  // each alpha at once, without a fade.
  GuiManagerAccess::InitCollectible(*gui);
  EXPECT_TRUE(IsActive("SafeArea/CollectibleSection"));
  EXPECT_NEAR(Alpha(kLand + "CollectibleTextCoin"), 1, 1e-4);
  EXPECT_NEAR(Alpha(kLand + "CollectibleIconCoin"), 1, 1e-4);
  EXPECT_NEAR(Alpha(kLand + "CollectibleCoinBg"), bg, 1e-4);
  // Reopened while still closing: it stays open.
  gui->KillCollectibleSection();
  Run(0.2);
  GuiManagerAccess::InitCollectible(*gui);
  // The interrupted close had about 0.3 s left, so this wait would reveal a close that still
  // switches the section off.
  Run(0.5);
  EXPECT_TRUE(IsActive("SafeArea/CollectibleSection"));
  EXPECT_NEAR(Alpha(kLand + "CollectibleTextCoin"), 1, 1e-4);
}

TEST_F(HudTest, MainMenuClosesTheLevelProgressSection) {
  Obj("SafeArea/CurrentLevelProgress").SetActive(true);
  gui->SetUIState(UIState::MainMenu, true, 0, 1);
  Run(0.25);
  EXPECT_TRUE(IsActive("SafeArea/CurrentLevelProgress"));
  EXPECT_LT(Alpha("SafeArea/CurrentLevelProgress/LevelText"), 1);
  Run(0.25 + 2.0 / 60);
  EXPECT_FALSE(IsActive("SafeArea/CurrentLevelProgress"));
  // The fade reaches graphics nested deeper in the section, not just its direct children.
  EXPECT_NEAR(Alpha("SafeArea/CurrentLevelProgress/ProgressBar/Fill"), 0, 1e-4);
}

TEST_F(HudTest, GameFlowShowsTheSavedCoinsInTheHud) {
  // The figure goes into the saved preferences and is never handed to the HUD directly, so seeing
  // 42 there shows that GainCoin reads the saved value.
  PlayerPreferences::SaveCoins(42);
  gameplay->uiManager = gui;  // what its start would have found
  gameplay->GainCoin();
  EXPECT_EQ(TextAt(kLand + "CollectibleTextCoin"), "42");
  EXPECT_NEAR(ScaleAt(kLand + "CollectibleIconCoin"), 0.65f, 1e-4);
}

TEST_F(HudTest, DumpShowsTheCountersAndEveryPopText) {
  nlohmann::json before;
  DumpGui(scene, before);
  // The counters are dumped as the strings on their labels, not as numbers. The braces make a JSON
  // object here because each entry is a pair that starts with a string.
  EXPECT_EQ(before["hud"], (nlohmann::json{{"coin", "0"}, {"wood", "0"}, {"stone", "0"}}));
  EXPECT_EQ(before["popTexts"], nlohmann::json::array());
  gui->SetCoin(30);
  gui->UpdateGUIResource(ResourceType::Wood, 2);
  gui->UpdateGUIResource(ResourceType::Stone, 9);
  gui->PopText("First", false, "#FFFFFF");
  gui->PopText("Second", true, "#FFFFFF");
  gui->PopText("First", false, "#FFFFFF");
  nlohmann::json out;
  DumpGui(scene, out);
  EXPECT_EQ(out["hud"], (nlohmann::json{{"coin", "30"}, {"wood", "2"}, {"stone", "9"}}));
  // Both forms of pop text are recorded, and a repeated message is listed again instead of being
  // merged with the earlier one.
  EXPECT_EQ(out["popTexts"], (nlohmann::json{"First", "Second", "First"}));
}

// Uses a bare scene without the fixture: the counters are null when there is no canvas to read
// them from, while the pop texts are still an empty array.
TEST(HudDump, WithoutTheCanvas) {
  Scene scene;
  nlohmann::json out;
  DumpGui(scene, out);
  EXPECT_TRUE(out["hud"].is_null());
  EXPECT_EQ(out["popTexts"], nlohmann::json::array());
}

}  // namespace
}  // namespace av
