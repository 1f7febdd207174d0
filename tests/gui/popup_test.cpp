// The popup dialog on the game's canvas: opening and updating in place, the price or video icon, the
// optional button's two looks, the handlers, the states it saves and gives back, the coin icon.
#include <string>
#include <vector>

#include "gui_fixture.h"
#include "platform/assets/log.h"
#include "ui/pop_up_controller.h"

namespace av::testing {
namespace {

// The defaults describe a plain coin offer, so a test sets only the fields it is about. The info
// text carries a colour tag, as rich text does.
struct Offer {
  std::string title = "Stable", header = "Get this mount?", info = "Mounts have <color=#2CCF8D>special</color> features";
  int price = 50;
  bool textRewarded = false, buttonRewarded = false;
};

// Fixture for the popup. Open goes through the gui's PopUp call, which either creates the popup or
// updates the open one. The two actions only count presses and never close anything, so any
// closing a test sees comes from the popup itself or from a direct PopUpClose.
class PopUpTest : public GuiTest {
 protected:
  void SetUp() override {
    MakeCanvas();
    // The two states start with different meanings, InGame and MainMenu, so a test can tell that
    // each was saved and given back on its own.
    gameplay->state = SceneState::InGame;
    gui->guiActiveState = UIState::MainMenu;
  }
  // Opens (or updates) the popup; the actions count their presses.
  void Open(const Offer& o, bool withOptionalAction = true) {
    // Left empty when no optional action is wanted; the popup takes an empty function as the
    // request to close on that button.
    std::function<void()> optional;
    if (withOptionalAction) optional = [this] { ++optionalPresses; };
    gui->PopUp(o.title, o.header, o.info, o.price, [this] { ++positivePresses; }, optional, "Buy", "Later", "Button",
               o.textRewarded, o.buttonRewarded);
  }
  // Looks the popup up through the gui's weak handle each time, so it gives null once the popup is
  // gone and not a stale pointer.
  PopUpController* Popup() {
    GameObject* p = gui->activePopUp.get();
    return p ? p->GetComponent<PopUpController>() : nullptr;
  }
  bool Shows(const Weak<GameObject>& o) { return o && o->activeInHierarchy(); }
  // For handles to components, which are asked through their owner. A handle to a GameObject picks
  // the plain overload above, since a non-template function wins over an equally good template.
  template <class T>
  bool Shows(const Weak<T>& w) { return w && w->gameObject().activeInHierarchy(); }
  // Skips components marked as destroyed, so a popup waiting to be removed does not count.
  int CountPopups() {
    int n = 0;
    for (auto* c : scene.FindComponents<PopUpController>()) n += c->destroyed() ? 0 : 1;
    return n;
  }
  int positivePresses = 0, optionalPresses = 0;
};

TEST_F(PopUpTest, ACoinOfferOpensUnderTheCanvasAndSwitchesBothStatesWhenItStarts) {
  Open({});
  PopUpController* p = Popup();
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->transform().parent(), &gui->transform());
  EXPECT_EQ(p->upperTitle->text, "Stable");
  EXPECT_EQ(p->header->text, "Get this mount?");
  EXPECT_EQ(p->priceText->text, "50");
  EXPECT_EQ(p->positiveButtonText->text, "Buy");
  EXPECT_EQ(p->optionalButtonText->text, "Later");
  EXPECT_TRUE(Shows(p->priceText));
  EXPECT_TRUE(Shows(p->myCoinIcon));
  EXPECT_FALSE(Shows(p->vidIcon));
  // Not started yet: the states are those of play until its first frame.
  EXPECT_EQ(gameplay->state, SceneState::InGame);
  // The popup's first frame saves both current states and then switches them to LevelMenu.
  Step();
  EXPECT_EQ(gameplay->state, SceneState::LevelMenu);
  EXPECT_EQ(gui->guiActiveState, UIState::LevelMenu);
  EXPECT_EQ(p->previousGameState, SceneState::InGame);
  EXPECT_EQ(p->previousUiState, UIState::MainMenu);
  EXPECT_NEAR(ScaleAt(p->gameObject().name()), 0.75f, 0.05f);  // scaling in
  // 0.3 seconds is long enough for the opening animation to reach full size.
  Run(0.3);
  EXPECT_NEAR(ScaleAt(p->gameObject().name()), 1.0f, 1e-4f);
}

TEST_F(PopUpTest, ASecondOfferUpdatesTheOpenPopupInPlaceAndKeepsTheFirstSavedStates) {
  Open({});
  Step();
  // The first opening has to finish here; otherwise the scale check after the update could not
  // tell a leftover animation from a new one.
  Run(0.3);
  PopUpController* first = Popup();
  Offer next;
  next.header = "Upgrade backpack?";
  next.price = 75;
  Open(next);
  EXPECT_EQ(Popup(), first);
  EXPECT_EQ(CountPopups(), 1);
  EXPECT_EQ(first->header->text, "Upgrade backpack?");
  EXPECT_EQ(first->priceText->text, "75");
  Step();
  EXPECT_NEAR(first->transform().localScale().x, 1.0f, 1e-4f);  // no second opening animation
  // Closing gives back what was current before the first opening, not the menu state since.
  gui->PopUpClose();
  // The states come back within the PopUpClose call, while the object itself is gone only after
  // the next frame.
  EXPECT_EQ(gameplay->state, SceneState::InGame);
  EXPECT_EQ(gui->guiActiveState, UIState::MainMenu);
  Step();
  EXPECT_EQ(gui->activePopUp.get(), nullptr);
  EXPECT_EQ(CountPopups(), 0);
}

TEST_F(PopUpTest, TheOptionalButtonHasTwoLooks) {
  struct Case {
    const char* what;
    bool buttonRewarded;
    const char* label;
    Color color;
  };
  // The rewarded case comes first and the popup stays open between the cases, so the second one
  // also proves that the plain label and colour replace the rewarded ones.
  const Case cases[] = {
      {"an advert offered as the second choice", true, "WATCH", PopUpController::kRewardedButtonColor},
      {"a plain second choice", false, "Later", PopUpController::kOptionalButtonColor},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Offer o;
    o.buttonRewarded = c.buttonRewarded;
    Open(o);
    PopUpController* p = Popup();
    EXPECT_EQ(p->optionalButtonText->text, c.label);
    const Color got = p->optionalButton->GetComponent<Image>()->color;
    EXPECT_NEAR(got.r, c.color.r, 1e-5f);
    EXPECT_NEAR(got.g, c.color.g, 1e-5f);
    EXPECT_NEAR(got.b, c.color.b, 1e-5f);
  }
}

TEST_F(PopUpTest, AnAdvertOfferShowsTheVideoIconAndACoinOfferShowsItsPriceAgain) {
  Offer advert;
  // This flag concerns the price area only; the look of the optional button depends on
  // buttonRewarded.
  advert.textRewarded = true;
  Open(advert);
  PopUpController* p = Popup();
  EXPECT_TRUE(Shows(p->vidIcon));
  EXPECT_FALSE(Shows(p->priceText));
  EXPECT_FALSE(Shows(p->myCoinIcon));
  // The same popup turned into a coin offer shows the price and the coin again.
  Open({});
  EXPECT_FALSE(Shows(p->vidIcon));
  EXPECT_TRUE(Shows(p->priceText));
  EXPECT_TRUE(Shows(p->myCoinIcon));
}

TEST_F(PopUpTest, ButtonsRunTheirActionsAndAnOptionalButtonWithoutOneCloses) {
  Open({});
  Step();
  Tap("PositiveButton");
  Tap("PositiveButton");  // no guard against repeated presses: the callers guard
  EXPECT_EQ(positivePresses, 2);
  EXPECT_NE(gui->activePopUp.get(), nullptr);  // the positive action decides whether to close
  Tap("OptionalButton");
  EXPECT_EQ(optionalPresses, 1);
  EXPECT_NE(gui->activePopUp.get(), nullptr);
  // Without an optional action, the optional button closes the popup.
  Open({}, false);
  Tap("OptionalButton");
  EXPECT_EQ(optionalPresses, 1);
  Step();
  EXPECT_EQ(gui->activePopUp.get(), nullptr);
  EXPECT_EQ(gameplay->state, SceneState::InGame);
}

TEST_F(PopUpTest, ThePositiveButtonPulsesTheTextAndFlashesThePanelGreen) {
  Open({});
  Step();
  Run(0.3);
  PopUpController* p = Popup();
  // Taken before the press, because the flash changes the colour of the panel's image.
  const Color bg = p->defaultBgColor;
  Tap("PositiveButton");
  // The effect is sampled three times: after 0.15 s the text is near its largest, 1.1; after 0.25
  // s the panel is near full green; after 0.65 s both are back where they began.
  Run(0.15);
  EXPECT_NEAR(p->infoText->transform().localScale().x, 1.1f, 0.01f);
  Run(0.1);
  const Color mid = p->GetComponent<Image>()->color;
  EXPECT_NEAR(mid.g, 1.0f, 0.02f);
  // Red has to fall by more than half of the full range, so a panel whose normal colour already
  // has much green cannot pass without the flash.
  EXPECT_LT(mid.r, bg.r - 0.5f);
  Run(0.4);
  EXPECT_NEAR(p->infoText->transform().localScale().x, 1.0f, 1e-3f);
  EXPECT_NEAR(p->GetComponent<Image>()->color.r, bg.r, 1e-3f);
}

TEST_F(PopUpTest, TheCornerButtonDeclinesAnyOffer) {
  Offer o;
  o.buttonRewarded = true;  // "Buy" and "WATCH": neither says no
  Open(o);
  Step();
  Tap("PopUpCloseButton");
  // The sum is zero only if neither action ran, so the corner button declines without touching the
  // offer's own handlers.
  EXPECT_EQ(positivePresses + optionalPresses, 0);
  EXPECT_EQ(gameplay->state, SceneState::InGame);
  Step();
  EXPECT_EQ(gui->activePopUp.get(), nullptr);
}

TEST_F(PopUpTest, ClosingBeforeItsFirstFrameLeavesTheStatesAlone) {
  // A state other than the fixture's InGame. The popup saves states on its first frame, which
  // never comes here, so a close that restored anyway would overwrite WinStage.
  gameplay->state = SceneState::WinStage;
  Open({});
  gui->PopUpClose();
  EXPECT_EQ(gameplay->state, SceneState::WinStage);
  EXPECT_EQ(gui->guiActiveState, UIState::MainMenu);
  gui->PopUpClose();  // nothing open: nothing happens
  Step();
  EXPECT_EQ(gameplay->state, SceneState::WinStage);
  EXPECT_EQ(CountPopups(), 0);
}

TEST_F(PopUpTest, TheCoinIconStandsLeftOfThePriceHoweverLongItIs) {
  Open({});
  Step();
  Run(0.3);
  PopUpController* p = Popup();
  // Positions are worked out by the layout pass, so it runs before measuring and again after each
  // new price.
  ui.Layout(scene);
  Text& price = *p->priceText;
  Transform& coin = p->myCoinIcon->transform();
  // Starts far to the right so that the first price passes the comparison with the one before.
  float lastX = 1e9f;
  // One, three and six digits, so the text grows with each step.
  for (int value : {5, 500, 500000}) {
    Offer o;
    o.price = value;
    Open(o);
    ui.Layout(scene);
    Vec2 first;
    ASSERT_TRUE(price.FirstCharacterTopLeft(first));
    // The coin's place is half the x of the first character's corner, less the gap, in the price's
    // own space and then turned into world space. A corner at -40 gives -20 - kGap; a longer price
    // has a smaller x and so moves the coin left.
    const Vec3 expected = price.transform().TransformPoint(Vec3(0.5f * first.x - CoinPositioner::kGap, 0, 0));
    EXPECT_NEAR(coin.position().x, expected.x, 0.01f) << value;
    EXPECT_NEAR(coin.position().y, price.transform().position().y, 0.01f) << value;
    EXPECT_LT(coin.position().x, lastX) << value;  // a longer price pushes it further left
    lastX = coin.position().x;
  }
}

TEST_F(PopUpTest, TheTestKeyOpensItsPopupWhoseSecondButtonCloses) {
  // The whole log is compared below, so lines from the setup have to go first.
  ClearLog();
  input.KeyDown(KeyCode::G);
  Step();
  PopUpController* p = Popup();
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->upperTitle->text, "gathering speed");
  EXPECT_EQ(p->positiveButtonText->text, "ewd");
  EXPECT_EQ(p->optionalButtonText->text, "hyr");
  // The popup was created during the frame that read the key; this further frame lets it start
  // before the presses.
  Step();
  Tap("PositiveButton");
  Tap("OptionalButton");
  // The lines stand in the order of the presses, positive first. The positive handler only logs,
  // so the popup is still there for the second press.
  EXPECT_EQ(LogLines(), (std::vector<std::string>{"aldim", "kapattim"}));
  Step();
  EXPECT_EQ(gui->activePopUp.get(), nullptr);
  EXPECT_EQ(gameplay->state, SceneState::InGame);
}

TEST_F(PopUpTest, ThePanelStaysInsideTheSafeArea) {
  Screen::SetSafeArea({0, 0, 720, 980});  // a deep notch on top
  Open({});
  Step();
  // Waits for the opening animation, so the panel is measured at full size and not while it is
  // still small.
  Run(0.3);
  ui.Layout(scene);
  const UiRect r = Popup()->GetComponent<RectTransform>()->screenRect();
  EXPECT_GE(r.min.y, 0.0f);
  EXPECT_LE(r.max.y, 980.0f);
  EXPECT_GE(r.min.x, 0.0f);
  EXPECT_LE(r.max.x, 720.0f);
}

}  // namespace
}  // namespace av::testing
