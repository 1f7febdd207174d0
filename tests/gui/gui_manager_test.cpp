// The screen manager's set-up, modules, test key, state machine, state override and dump.
#include <stdexcept>

#include "gui_fixture.h"
#include "platform/assets/log.h"
#include "platform/ui/ui_tween.h"
#include "ui/ui_safe_area.h"

namespace av {
namespace {

using testing::CanvasJson;
using testing::FindJson;
using testing::GuiTest;

// Builds the game's main canvas in a small scene and checks how its GUIManager sets itself up,
// changes state and reports what is shown. Most cases call MakeCanvas, which instantiates the
// template and runs one frame, then make a request and advance the clock with Run until the
// delayed or faded effect is due. Prefs, Application and the log are process-wide, so a case that
// depends on them sets or clears them first. Cases that loop over several canvases remove the old
// one before building the next. Two cases inspect a template's instance before any frame has run.
TEST_F(GuiTest, SetUpRegistersAndFindsEveryNamedObject) {
  MakeCanvas();
  EXPECT_EQ(RootManager::uiManager, gui);
  EXPECT_EQ(gui->_dimBgPanel.get(), &Obj("SafeArea/DIMBg"));
  EXPECT_EQ(gui->_controllerUi.get(), &Obj("SafeArea/ControllerSection"));
  EXPECT_EQ(gui->_levelsSectionUi.get(), &Obj("SafeArea/LevelsSection"));
  EXPECT_EQ(gui->_levelSuccessSectionUi.get(), &Obj("LevelSuccessSection"));
  EXPECT_EQ(gui->_levelFailedSectionUi.get(), &Obj("LevelFailedSection"));
  EXPECT_EQ(gui->popupText.get(), Obj("PopUpText").GetComponent<Text>());
  EXPECT_EQ(gui->_levelProgressSectionUi.get(), &Obj("SafeArea/CurrentLevelProgress"));
  // Stops the test here on null, because the next line dereferences the bar.
  ASSERT_NE(gui->LevelProgressBar(), nullptr);
  EXPECT_TRUE(gui->LevelProgressBar()->transform().IsChildOf(Obj("SafeArea/CurrentLevelProgress").transform()));
  EXPECT_EQ(gui->_collectibleUi.get(), &Obj("SafeArea/CollectibleSection"));
  EXPECT_EQ(gui->rewardedSuccessButton.get(), Obj("LevelSuccessSection/ButtonRewarded").GetComponent<Button>());
  EXPECT_EQ(gui->normalSuccessButton.get(), Obj("LevelSuccessSection/ButtonNormal").GetComponent<Button>());
  EXPECT_EQ(gui->rewardedFailButton.get(), Obj("LevelFailedSection/ButtonRewarded").GetComponent<Button>());
  EXPECT_EQ(gui->normalFailButton.get(), Obj("LevelFailedSection/ButtonNormal").GetComponent<Button>());
  // Ends in a slash so that part names can be appended. Obj splits its path at each slash, so the
  // trailing one is cut off where the object itself is wanted; otherwise Obj would go on to look
  // up an empty name.
  const std::string land = "SafeArea/CollectibleSection/CollectibleMyLand3D/";
  EXPECT_EQ(gui->transParent.get(), &Obj(land.substr(0, land.size() - 1)).transform());
  EXPECT_EQ(gui->resourceTextCoin.get(), Obj(land + "CollectibleTextCoin").GetComponent<Text>());
  EXPECT_EQ(gui->resourceTextStone.get(), Obj(land + "CollectibleTextStone").GetComponent<Text>());
  EXPECT_EQ(gui->resourceTextWood.get(), Obj(land + "CollectibleTextWood").GetComponent<Text>());
  EXPECT_EQ(gui->resourceIconCoin.get(), &Obj(land + "CollectibleIconCoin").transform());
  EXPECT_EQ(gui->resourceIconStone.get(), &Obj(land + "CollectibleIconStone").transform());
  EXPECT_EQ(gui->resourceIconWood.get(), &Obj(land + "CollectibleIconWood").transform());
  EXPECT_TRUE(gui->_levelCompletedSprite && gui->_levelNextSprite && gui->_levelCurrentSprite);
  EXPECT_EQ(gui->_levelCompletedSprite->name, "Canvas/levelCompleted");
  EXPECT_EQ(gui->_levelNextSprite->name, "Canvas/levelNext");
  EXPECT_EQ(gui->_levelCurrentSprite->name, "Canvas/levelCurrent");
  EXPECT_EQ(gui->_mainCamera.get(), nullptr);  // no camera in this scene
  // Each end-screen button has exactly the manager's listener.
  for (auto* b : {gui->rewardedSuccessButton.get(), gui->normalSuccessButton.get(), gui->rewardedFailButton.get(),
                  gui->normalFailButton.get()})
    EXPECT_EQ(b->onClick.listenerCount(), 1u);
}

TEST_F(GuiTest, CanvasStartsWithTheSectionsHidden) {
  auto t = Assets::Get().Load<Template>("Canvas/MainCanvas");
  ASSERT_TRUE(t);
  // Straight from the template, before the manager has run anything.
  Scene::Batch batch(scene);
  GameObject& c = Instantiate(*t, scene);
  // Obj starts from root, which is set in MakeCanvas, so the lookups here have to start from the
  // new instance itself.
  Transform& safe = *c.transform().Find("SafeArea");
  for (const char* name : {"DIMBg", "ControllerSection", "LevelsSection"})
    EXPECT_FALSE(safe.Find(name)->gameObject().activeSelf()) << name;
  for (const char* name : {"LevelSuccessSection", "LevelFailedSection"})
    EXPECT_FALSE(c.transform().Find(name)->gameObject().activeSelf()) << name;
  EXPECT_EQ(c.GetComponent<Canvas>()->referenceResolution, Vec2(720, 1280));
  EXPECT_NE(c.GetComponent<UISafeArea>(), nullptr);
  EXPECT_EQ(safe.Find("ControllerSection")->Find("Text")->gameObject().GetComponent<Text>()->text, "DRAG TO MOVE");
  EXPECT_EQ(c.GetComponent<GUIManager>()->guiActiveState, UIState::Preload);
}

// One screen size in pixels, with the render height expected once the width is brought to 720.
struct ResolutionCase {
  int width, height;
  int expectedHeight;
};

TEST_F(GuiTest, RenderSettingsFollowTheScreenShape) {
  // The expected height is 720 * height / width. For 1080x2400 that is 1600, for 1125x2436 it is
  // 1559.04, kept as 1559, and for the landscape 1440x1080 it is 540, so the width stays 720 there
  // too.
  const ResolutionCase cases[] = {
      {720, 1280, 1280}, {1080, 1920, 1280}, {1080, 2400, 1600}, {1125, 2436, 1559}, {1440, 1080, 540}};
  for (const auto& c : cases) {
    Screen::SetSize(c.width, c.height);
    Application::Reset();
    // Starts from a value other than 60, so the check below passes only if setting up the canvas
    // assigns the rate.
    Application::targetFrameRate = -1;
    MakeCanvas();
    EXPECT_EQ(Application::targetFrameRate, 60);
    EXPECT_EQ(Application::requestedWidth(), 720) << c.width << "x" << c.height;
    EXPECT_EQ(Application::requestedHeight(), c.expectedHeight) << c.width << "x" << c.height;
    EXPECT_TRUE(Application::requestedFullscreen());
    // The old canvas is destroyed and given a frame to go, so that the next size is tested with a
    // single canvas in the scene.
    scene.Destroy(root);
    Step();
  }
}

// Removes one required object at a time and expects the first frame to throw an error that names
// it. Instantiate stays outside the try block, so the error has to come from the frame and not
// from creating the objects.
TEST_F(GuiTest, BrokenCanvasNamesWhatIsMissing) {
  const char* missing[] = {"SafeArea", "DIMBg", "ControllerSection", "CurrentLevelProgress", "ButtonNormal",
                           "CollectibleMyLand3D", "CollectibleTextWood", "PopUpText"};
  for (const char* name : missing) {
    // A fresh copy for each round keeps exactly one name missing; reusing the document would pile
    // up the renames.
    nlohmann::json canvas = CanvasJson();
    // Rename the object so that it can no longer be found.
    nlohmann::json* o = FindJson(canvas, name);
    // The pointer refers into this round's copy, so the rename below edits the canvas that is then
    // parsed. FindJson returns the first match in depth-first order, so for ButtonNormal, which
    // both end screens have, just one of the two is renamed.
    ASSERT_NE(o, nullptr) << name;
    (*o)["name"] = std::string(name) + "Gone";
    auto t = ParseTemplate(canvas, "Canvas/Broken", "broken canvas");
    Instantiate(*t, scene);
    try {
      Step();
      ADD_FAILURE() << "no error for a canvas without " << name;
    } catch (const CanvasContentError& e) {
      // The quotes belong to the search: "SafeArea" with its closing quote does not match a
      // message that merely mentions "SafeAreaGone".
      EXPECT_NE(std::string(e.what()).find(std::string("\"") + name + "\""), std::string::npos) << e.what();
    }
    // Empties the scene after the failed start, so the half set-up canvas cannot throw again in
    // the next round's frame.
    scene.Clear();
  }
}

TEST_F(GuiTest, StartLoadsTheModulesAndEntersTheMainMenu) {
  MakeCanvas();
  ASSERT_EQ(gui->UIModules.size(), 2u);
  EXPECT_EQ(gui->UIModules.at("UITransition"), Assets::Get().Load<Template>("Prefabs/UI/UITransition"));
  EXPECT_EQ(gui->UIModules.at("UIPopUp"), Assets::Get().Load<Template>("Prefabs/UI/PopUp"));
  // The delayed main-menu action runs 0.25 s after the start.
  const double started = Now();
  // Twelve frames of 1/60 s, three short of the 0.25 s delay, so nothing may have opened yet.
  Run(0.2);
  EXPECT_FALSE(IsActive("SafeArea/CollectibleSection"));
  EXPECT_FALSE(IsActive("SafeArea/ControllerSection"));
  EXPECT_EQ(gui->guiActiveState, UIState::Preload);
  // Run tolerates 1e-9 s, so the extra 1e-6 makes it take one frame beyond the due time: 4 frames
  // here instead of 3, 16 in all. A delayed action due at 0.25 s has then run whichever way a tie
  // on the exact frame is decided.
  Run(started + 0.25 - Now() + 1e-6);
  EXPECT_TRUE(IsActive("SafeArea/CollectibleSection"));
  EXPECT_TRUE(IsActive("SafeArea/ControllerSection"));
  EXPECT_EQ(gui->guiActiveState, UIState::MainMenu);
}

TEST_F(GuiTest, TheLevelIsReadAgainAtEveryStateChange) {
  Prefs().SetInt("level", 3);
  MakeCanvas();
  EXPECT_EQ(gui->_currentLevel, 3);
  // Saved after the start has already read 3, so the 7 can only come from a new read. No frame
  // runs between the request and the check, which means SetUIState does that read itself.
  Prefs().SetInt("level", 7);
  gui->SetUIState(UIState::InGame, true, 0, 1);
  EXPECT_EQ(gui->_currentLevel, 7);
}

// The flag passed to SetUIState and the wait in seconds it should lead to before the main menu
// opens.
struct DelayCase {
  bool delayBeforeTransition;
  double delay;
};

TEST_F(GuiTest, DelayedMainMenuActionWaitsAsAsked) {
  for (const DelayCase c : {DelayCase{true, 0.25}, DelayCase{false, 0.1}}) {
    MakeCanvas();
    // Lets the start's own delayed main-menu action pass first; otherwise it could open the
    // section and be taken for the one requested below.
    Run(0.5);
    gui->SetUIState(UIState::InGame, true, 0, 1);
    Run(0.5);
    // The section must be closed before timing begins, or the later check that it opened would
    // prove nothing.
    ASSERT_FALSE(IsActive("SafeArea/ControllerSection"));
    const double t0 = Now();
    gui->SetUIState(UIState::MainMenu, c.delayBeforeTransition, 0, 1);
    // Stops two frames early: 13 of 15 frames for 0.25 s, 4 of 6 for 0.1 s. Together with the
    // check just after the due time this pins the delay to within a few frames.
    Run(c.delay - 2.0 / 60);
    EXPECT_FALSE(IsActive("SafeArea/ControllerSection")) << c.delay;
    Run(t0 + c.delay - Now() + 1e-6);
    EXPECT_TRUE(IsActive("SafeArea/ControllerSection")) << c.delay;
    scene.Destroy(root);
    Step();
  }
}

// An InGame request closes the controller section but does not write guiActiveState, so code that
// reads that field still sees MainMenu during play.
TEST_F(GuiTest, InGameLeavesTheUiStateAtMainMenu) {
  MakeCanvas();
  Run(0.5);
  ASSERT_EQ(gui->guiActiveState, UIState::MainMenu);
  gui->SetUIState(UIState::InGame, true, 0, 1);
  Run(1);
  EXPECT_EQ(gui->guiActiveState, UIState::MainMenu);
  EXPECT_FALSE(IsActive("SafeArea/ControllerSection"));
  EXPECT_TRUE(IsActive("SafeArea/CollectibleSection"));  // the HUD stays during play
}

TEST_F(GuiTest, LevelsBarShownKeepsTheUiState) {
  MakeCanvas();
  // Shown after the first frame but before the delayed main-menu action, so that action finds the
  // levels section open when it runs. It then leaves guiActiveState alone but still opens the
  // controller section.
  Obj("SafeArea/LevelsSection").SetActive(true);
  Run(0.5);
  EXPECT_EQ(gui->guiActiveState, UIState::Preload);
  EXPECT_TRUE(IsActive("SafeArea/ControllerSection"));  // the rest of the main menu still comes
  Obj("SafeArea/LevelsSection").SetActive(false);
  // Passing false selects the 0.1 s delay, so the 0.2 s run below is enough.
  gui->SetUIState(UIState::MainMenu, false, 0, 1);
  Run(0.2);
  EXPECT_EQ(gui->guiActiveState, UIState::MainMenu);
}

TEST_F(GuiTest, MainMenuClosesTheLevelProgressSection) {
  MakeCanvas();
  Run(0.5);
  GameObject& progress = Obj("SafeArea/CurrentLevelProgress");
  progress.SetActive(true);
  // Makes the graphics fully visible first, so the zero alpha checked at the end must come from
  // the fade.
  for (Graphic* g : progress.GetComponentsInChildren<Graphic>()) g->color.a = 1;
  gui->SetUIState(UIState::MainMenu, true, 0, 1);
  Run(0.25);
  EXPECT_TRUE(progress.activeSelf());
  // 15 frames have passed and 16 more follow, about 0.52 s in total, so the section has to close
  // between 0.25 s and that point.
  Run(0.26);
  EXPECT_FALSE(progress.activeSelf());
  // The section is inactive by now, so inactive objects are asked for as well; a search that
  // returned nothing would let this loop pass without checking anything.
  for (Graphic* g : progress.GetComponentsInChildren<Graphic>(true)) EXPECT_FLOAT_EQ(g->color.a, 0);
}

// Preload and LevelMenu are values of the enum, yet SetUIState refuses them just as it does an
// arbitrary number. The text of the exception is exactly the parameter's name.
TEST_F(GuiTest, OtherStatesAreRejected) {
  MakeCanvas();
  for (UIState s : {UIState::Preload, UIState::LevelMenu, static_cast<UIState>(42)}) {
    try {
      gui->SetUIState(s, true, 0, 1);
      ADD_FAILURE() << "accepted " << static_cast<int>(s);
    } catch (const std::out_of_range& e) {
      EXPECT_STREQ(e.what(), "uiState");
    }
  }
  // Nothing was scheduled or shown by the rejected requests.
  Run(0.5);
  EXPECT_FALSE(IsActive("SafeArea/DIMBg"));
}

// The override writes the two state fields and nothing else: the controller section stays open
// although LevelMenu is set.
TEST_F(GuiTest, StateOverrideSetsBothStatesOnly) {
  MakeCanvas();
  Run(0.5);
  gui->UIStateOverride(UIState::LevelMenu, SceneState::LevelMenu);
  EXPECT_EQ(gui->guiActiveState, UIState::LevelMenu);
  EXPECT_EQ(gameplay->state, SceneState::LevelMenu);
  EXPECT_TRUE(IsActive("SafeArea/ControllerSection"));
  // The two arguments name different states here, which shows that neither is derived from the
  // other.
  gui->UIStateOverride(UIState::MainMenu, SceneState::InGame);
  EXPECT_EQ(gui->guiActiveState, UIState::MainMenu);
  EXPECT_EQ(gameplay->state, SceneState::InGame);
}

TEST_F(GuiTest, PlayerAndProgressBarProperties) {
  MakeCanvas();
  GameObject& player = scene.CreateObject("Player");
  gui->SetPlayer(&player.transform());
  EXPECT_EQ(gui->_playerTransform.get(), &player.transform());
  // A second slider, distinct from the one found at set-up, so reading it back proves that the
  // call with an argument replaced the bar.
  Slider* other = &Obj("SafeArea/CurrentLevelProgress").AddComponent<Slider>();
  gui->LevelProgressBar(other);
  EXPECT_EQ(gui->LevelProgressBar(), other);
}

TEST_F(GuiTest, TestKeyAsksForTheUpgradePopup) {
  MakeCanvas();
  // Drops lines logged during set-up, so the log checks below see just what the popup's actions
  // write.
  ClearLog();
  input.KeyDown(KeyCode::G);
  Step();
  Step();  // held: no second request
  ASSERT_EQ(gui->popUpRequests().size(), 1u);
  const PopUpRequest& r = gui->popUpRequests()[0];
  EXPECT_EQ(r.upperTitle, "gathering speed");
  EXPECT_EQ(r.header, "upgrade?");
  EXPECT_EQ(r.infoText, "Increase <color=#2CCF8D>logging</color> speed to <color=#2CCF8D>16%</color>");
  EXPECT_EQ(r.price, 100);
  EXPECT_EQ(r.positiveButtonText, "ewd");
  EXPECT_EQ(r.negativeButtonText, "hyr");
  EXPECT_EQ(r.positiveButtonSound, "Gain");
  EXPECT_FALSE(r.isTextRewarded);
  EXPECT_FALSE(r.isButtonRewarded);
  // Checked before the actions are called: recording the request must not run either of them.
  EXPECT_TRUE(LogLines().empty());
  ASSERT_TRUE(r.positiveAction && r.negativeAction);
  // Calls the stored actions by hand, in this order, and the log must show one line from each in
  // the same order.
  r.positiveAction();
  r.negativeAction();
  EXPECT_EQ(LogLines(), (std::vector<std::string>{"aldim", "kapattim"}));
  input.KeyUp(KeyCode::G);
  Step();
  input.KeyDown(KeyCode::H);
  Step();
  EXPECT_EQ(gui->popUpRequests().size(), 1u);
}

TEST_F(GuiTest, TransitionIsCreatedOverThisCanvas) {
  MakeCanvas();
  bool called = false;
  // No frame runs after this call, so the overlay, its new parent and the recorded request must
  // all be in place when it returns.
  gui->UITransition([&] { called = true; }, "Sunny Isle", "Traveling to Level 2");
  ASSERT_EQ(gui->transitionRequests().size(), 1u);
  const TransitionRequest& r = gui->transitionRequests()[0];
  ASSERT_NE(r.overlay.get(), nullptr);
  EXPECT_EQ(r.overlay->transform().parent(), &gui->transform()) << "moved under the canvas at once";
  EXPECT_EQ(r.overlay->name(), "UITransition");
  EXPECT_NE(r.overlay->transform().Find("HeaderText"), nullptr);
  EXPECT_NE(r.overlay->transform().Find("MiddleText"), nullptr);
  EXPECT_EQ(r.canvas.get(), &gui->transform());
  EXPECT_FLOAT_EQ(r.duration, 4);
  EXPECT_EQ(r.headerText, "Sunny Isle");
  EXPECT_EQ(r.middleText, "Traveling to Level 2");
  ASSERT_TRUE(r.callAfter);
  // The callback is stored with the request and must not run during the call.
  EXPECT_FALSE(called);
}

TEST_F(GuiTest, PopUpTemplateHasItsNamedParts) {
  auto t = Assets::Get().Load<Template>("Prefabs/UI/PopUp");
  ASSERT_TRUE(t);
  Scene::Batch batch(scene);
  GameObject& p = Instantiate(*t, scene);
  EXPECT_NE(p.GetComponent<Image>(), nullptr);  // the background on the root
  for (const char* label : {"UpperTitle", "Header", "InfoText", "PriceText"})
    EXPECT_NE(p.transform().Find(label)->gameObject().GetComponent<Text>(), nullptr) << label;
  for (const char* button : {"PositiveButton", "OptionalButton"}) {
    Transform* b = p.transform().Find(button);
    ASSERT_NE(b, nullptr) << button;
    EXPECT_NE(b->gameObject().GetComponent<Button>(), nullptr);
    EXPECT_NE(b->gameObject().GetComponent<Image>(), nullptr);
  }
  EXPECT_NE(p.transform().Find("PositiveButton")->Find("PositiveButtonText"), nullptr);
  EXPECT_NE(p.transform().Find("OptionalButton")->Find("OptionalButtonText"), nullptr);
  EXPECT_NE(p.transform().Find("CoinIcon"), nullptr);
  EXPECT_FALSE(p.transform().Find("VidIcon")->gameObject().activeSelf());
}

// Follows one canvas from its first frame to its removal. The lists are compared as arrays, so the
// order of the names counts as well as which sections are shown.
TEST_F(GuiTest, DumpNamesTheStateAndTheShownSections) {
  MakeCanvas();
  nlohmann::json out;
  DumpGui(scene, out);
  // One frame after the start the 0.25 s main-menu action is still pending, hence Preload and no
  // open sections.
  EXPECT_EQ(out["guiActiveState"], "Preload");
  EXPECT_EQ(out["screen"], nlohmann::json::array({"SafeArea", "MenuButton", "RemoveAdsButton", "PopUpText"}));
  Run(0.5);
  // Cleared before each dump, so a key left from the previous one cannot satisfy a check.
  out = {};
  DumpGui(scene, out);
  EXPECT_EQ(out["guiActiveState"], "MainMenu");
  EXPECT_EQ(out["screen"], nlohmann::json::array({"SafeArea", "CollectibleSection", "ControllerSection",
                                                  "MenuButton", "RemoveAdsButton", "PopUpText"}));
  gui->SetUIState(UIState::SuccessLevel, true, 10, 1);
  Run(1);
  out = {};
  DumpGui(scene, out);
  EXPECT_EQ(out["guiActiveState"], "SuccessLevel");
  // Compared with the main menu, the dimmed background and the success section are added, while
  // the collectible and controller sections stay listed.
  EXPECT_EQ(out["screen"], nlohmann::json::array({"SafeArea", "DIMBg", "CollectibleSection", "ControllerSection",
                                                  "MenuButton", "RemoveAdsButton", "LevelSuccessSection", "PopUpText"}));
  scene.Destroy(root);
  Step();
  out = {};
  DumpGui(scene, out);
  // With no canvas left the state is null, whereas the screen list is an empty array, so a reader
  // can loop over it without a null check.
  EXPECT_TRUE(out["guiActiveState"].is_null());
  EXPECT_EQ(out["screen"], nlohmann::json::array());
}

struct FloatTextCase {
  float value;
  const char* text;
};

// Whole numbers carry no decimal point, 6000 gets no exponent, and 0.1f gives "0.1" although a
// float cannot hold that value exactly.
TEST(FloatText, ShortestGeneralForm) {
  const FloatTextCase cases[] = {{1, "1"}, {37.5f, "37.5"}, {12.5f, "12.5"}, {40, "40"}, {0, "0"},
                                 {0.1f, "0.1"}, {-2.5f, "-2.5"}, {6000, "6000"}};
  for (const auto& c : cases) EXPECT_EQ(FloatText(c.value), c.text) << c.value;
}

}  // namespace
}  // namespace av
