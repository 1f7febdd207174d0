// The island-change overlay over the game's canvas: texts, growing in, the action once the screen is
// covered, the hold, shrinking away and the record the screen manager keeps.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "tests/gui/gui_fixture.h"
#include "ui/ui_safe_area.h"
#include "ui/ui_transition.h"

namespace av {

struct UITransitionAccess {
  static void Done(UITransition& t, float transDur, float transDelay) { t.TransitionDone(transDur, transDelay, {}); }
};

namespace testing {
namespace {

class TransitionTest : public GuiTest {
 protected:
  TransitionTest() { UISafeArea::ResetScreenWatch(); }
  ~TransitionTest() override {
    scene.Clear();
    UISafeArea::ResetScreenWatch();
  }

  // Starts a transition through the screen manager; the action counts its runs and their times.
  UITransition& Start(const std::string& header = "", const std::string& middle = "") {
    gui->UITransition(
        [this] {
          ++runs;
          ranAt = Now();
        },
        header, middle);
    startedAt = Now();
    GameObject* overlay = gui->transitionRequests().back().overlay.get();
    EXPECT_NE(overlay, nullptr);
    return *overlay->GetComponent<UITransition>();
  }
  // Runs frames until the action has run (at most `limit` seconds).
  void RunUntilAction(double limit = 2) {
    const double end = Now() + limit;
    while (runs == 0 && Now() < end) Step();
  }
  static std::string Label(const Weak<Text>& t) { return t ? t->text : "<none>"; }
  static Vec3 ScaleOf(const Weak<Image>& i) { return i->transform().localScale(); }

  int runs = 0;
  double ranAt = -1, startedAt = 0;
};

struct TextCase {
  const char* header;
  const char* middle;
  const char* shownHeader;
  const char* shownMiddle;
};

TEST_F(TransitionTest, ShowsTheGivenTextsOrTheDefaults) {
  MakeCanvas();
  const TextCase cases[] = {
      {"", "", "LEVEL COMPLETED", "Traveling to Next Island..."},
      {"World 1", "Traveling to Level 1", "World 1", "Traveling to Level 1"},
      {"World 2", "", "World 2", "Traveling to Next Island..."},
      {"", "Traveling to Level 3", "LEVEL COMPLETED", "Traveling to Level 3"},
  };
  for (const TextCase& c : cases) {
    SCOPED_TRACE(std::string(c.header) + " / " + c.middle);
    UITransition& t = Start(c.header, c.middle);
    EXPECT_EQ(Label(t.headerText), c.shownHeader);
    EXPECT_EQ(Label(t.middleText), c.shownMiddle);
    const TransitionRequest& r = gui->transitionRequests().back();
    EXPECT_EQ(r.headerText, c.header);  // as asked
    EXPECT_EQ(r.headerShown, c.shownHeader);
    EXPECT_EQ(r.middleShown, c.shownMiddle);
  }
  // The state dump lists every one, in order, with the texts as shown.
  nlohmann::json out;
  DumpTransitions(scene, out);
  ASSERT_EQ(out["transitions"].size(), std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(out["transitions"][i]["header"], cases[i].shownHeader);
    EXPECT_EQ(out["transitions"][i]["middle"], cases[i].shownMiddle);
  }
}

TEST_F(TransitionTest, OverlayMovesUnderTheCanvasOnTopOfEverythingKeepingItsPlacement) {
  MakeCanvas();
  UITransition& t = Start();
  Transform& o = t.transform();
  EXPECT_EQ(o.parent(), &gui->transform());
  EXPECT_EQ(gui->transform().children().back(), &o);  // drawn last: over every section
  EXPECT_EQ(o.localPosition(), Vec3(0));
  EXPECT_EQ(o.localScale(), Vec3(1));
  const TransitionRequest& r = gui->transitionRequests().back();
  EXPECT_EQ(r.canvas.get(), &gui->transform());
  EXPECT_FLOAT_EQ(r.duration, 4);
  // Every image and label of the template was taken, nested ones too: the card, the sea with its sun
  // and foam line, the band, the line under the title; the two labels.
  EXPECT_EQ(t.uiImages.size(), 6u);
  EXPECT_EQ(t.uiTexts.size(), 2u);
  ASSERT_TRUE(t.headerText && t.middleText);
  EXPECT_EQ(t.headerText->gameObject().name(), "HeaderText");
  EXPECT_EQ(t.middleText->gameObject().name(), "MiddleText");
}

TEST_F(TransitionTest, GrowsCoversRunsTheActionHoldsThenShrinksAway) {
  MakeCanvas();
  UITransition& t = Start("World 2", "Traveling to Level 2");
  Weak<GameObject> overlay(&t.gameObject());
  for (const Weak<Image>& i : t.uiImages) EXPECT_EQ(ScaleOf(i), Vec3(0));
  for (const Weak<Text>& l : t.uiTexts) EXPECT_FLOAT_EQ(l->color.a, 0);
  Run(0.2);
  EXPECT_EQ(runs, 0);
  for (const Weak<Image>& i : t.uiImages) {
    EXPECT_GT(ScaleOf(i).x, 0.1f);
    EXPECT_LT(ScaleOf(i).x, 2);
  }
  // Covered 0.4 s after the start (duration 4): the action runs then, once.
  RunUntilAction();
  ASSERT_EQ(runs, 1);
  EXPECT_NEAR(ranAt - startedAt, 0.4, 0.02);
  for (const Weak<Image>& i : t.uiImages) {
    EXPECT_NEAR(ScaleOf(i).x, 2, 1e-4f);
    EXPECT_NEAR(ScaleOf(i).y, 1.2f, 1e-4f);
    EXPECT_NEAR(ScaleOf(i).z, 2, 1e-4f);
  }
  for (const Weak<Text>& l : t.uiTexts) EXPECT_NEAR(l->color.a, 1, 1e-4f);
  EXPECT_TRUE(t.isCalledOnce);
  // The title holds for 2 s.
  Run(1.95);
  ASSERT_TRUE(overlay);
  EXPECT_NEAR(ScaleOf(t.uiImages[0]).x, 2, 1e-4f);
  EXPECT_NEAR(t.headerText->color.a, 1, 1e-4f);
  EXPECT_EQ(t.headerText->text, "World 2");
  // Then shrinks and fades in 0.4 s, and is gone 2.5 s after the action.
  Run(0.25);
  EXPECT_LT(ScaleOf(t.uiImages[0]).x, 1.9f);
  Run(0.25);  // 2.45 s after the action
  ASSERT_TRUE(overlay);
  for (const Weak<Image>& i : t.uiImages) EXPECT_NEAR(ScaleOf(i).x, 0, 1e-4f);
  for (const Weak<Text>& l : t.uiTexts) EXPECT_NEAR(l->color.a, 0, 1e-4f);
  Run(0.07);
  EXPECT_FALSE(overlay);
  EXPECT_EQ(runs, 1);
  // The record outlives the overlay.
  ASSERT_EQ(gui->transitionRequests().size(), 1u);
  EXPECT_EQ(gui->transitionRequests()[0].headerShown, "World 2");
}

// An overlay of `images` solid images (and no labels), made in code.
nlohmann::json OverlayWith(int images) {
  nlohmann::json o = {{"name", "UITransition"},
                      {"components", {{{"type", "RectTransform"}}, {{"type", "UITransition"}}}},
                      {"children", nlohmann::json::array()}};
  for (int i = 0; i < images; ++i)
    o["children"].push_back({{"name", "Image" + std::to_string(i)},
                             {"components", {{{"type", "RectTransform"}}, {{"type", "Image"}}}}});
  return o;
}

TEST_F(TransitionTest, TheActionRunsOnceHoweverManyImagesTheOverlayHas) {
  MakeCanvas();
  for (int images : {3, 1, 0}) {
    SCOPED_TRACE(images);
    runs = 0;
    gui->UIModules["UITransition"] = ParseTemplate(OverlayWith(images), "Prefabs/UI/Test", "test overlay");
    UITransition& t = Start();
    Weak<GameObject> overlay(&t.gameObject());
    EXPECT_EQ(t.uiImages.size(), static_cast<std::size_t>(images));
    // Without a title label there is nothing to write; the record still says what was shown.
    EXPECT_EQ(gui->transitionRequests().back().headerShown, "LEVEL COMPLETED");
    RunUntilAction();
    EXPECT_EQ(runs, 1);
    EXPECT_NEAR(ranAt - startedAt, 0.4, 0.02);  // an overlay without images covers as long
    Run(2.6);
    EXPECT_EQ(runs, 1);
    EXPECT_FALSE(overlay);
  }
}

TEST_F(TransitionTest, ASecondExitDoesNothing) {
  MakeCanvas();
  UITransition& t = Start();
  Weak<GameObject> overlay(&t.gameObject());
  RunUntilAction();
  ASSERT_TRUE(t.isCalledOnce);
  // Asked again with no delay and a long shrink: neither starts early nor moves the end.
  UITransitionAccess::Done(t, 10, 0);
  Run(1.0);
  EXPECT_NEAR(ScaleOf(t.uiImages[0]).x, 2, 1e-4f);
  EXPECT_NEAR(t.headerText->color.a, 1, 1e-4f);
  Run(1.55);
  EXPECT_FALSE(overlay);
  EXPECT_EQ(runs, 1);
}

TEST_F(TransitionTest, ARecordedActionRunsOnceWhoeverCallsItFirst) {
  MakeCanvas();
  Start();
  gui->transitionRequests().back().callAfter();  // a caller holding the record, before the cover
  EXPECT_EQ(runs, 1);
  Run(0.5);
  EXPECT_EQ(runs, 1);  // the overlay's call finds it done
  gui->transitionRequests().back().callAfter();
  EXPECT_EQ(runs, 1);
}

TEST_F(TransitionTest, TheScreenManagersTransitionFlagIsLeftToTheEndScreens) {
  MakeCanvas();
  Run(0.3);  // the main-menu state has settled
  // A transition neither sets the flag nor blocks state changes...
  Start();
  EXPECT_FALSE(gui->_isTransition);
  RunUntilAction();
  EXPECT_FALSE(gui->_isTransition);
  Prefs().SetInt("level", 4);
  gui->SetUIState(UIState::InGame, false, 0, 1);
  EXPECT_EQ(gui->_currentLevel, 4);  // taken: the request was not dropped
  EXPECT_FALSE(gui->_isTransition);
  Run(2.5);
  EXPECT_FALSE(gui->_isTransition);
  // ...nor clears it while an end screen animates in.
  gui->_isTransition = true;
  runs = 0;
  Start();
  RunUntilAction();
  EXPECT_EQ(runs, 1);
  EXPECT_TRUE(gui->_isTransition);
  Prefs().SetInt("level", 5);
  gui->SetUIState(UIState::MainMenu, false, 0, 1);
  EXPECT_EQ(gui->_currentLevel, 4);  // still dropped while the flag is set
  Run(2.6);
  EXPECT_TRUE(gui->_isTransition);
}

TEST_F(TransitionTest, AnOverlayTemplateWithoutTheComponentIsReported) {
  MakeCanvas();
  nlohmann::json broken = OverlayWith(1);
  broken["components"] = {{{"type", "RectTransform"}}};
  gui->UIModules["UITransition"] = ParseTemplate(broken, "Prefabs/UI/Broken", "broken overlay");
  const std::size_t before = scene.FindComponents<Image>().size();
  EXPECT_THROW(gui->UITransition([this] { ++runs; }, "", ""), CanvasContentError);
  Step();
  EXPECT_EQ(scene.FindComponents<Image>().size(), before);  // no stray overlay left behind
  EXPECT_TRUE(gui->transitionRequests().empty());
  EXPECT_EQ(runs, 0);
}

TEST_F(TransitionTest, TheOverlayTemplateIsAnIslandBlueCardUnderTheTexts) {
  auto t = Assets::Get().Load<Template>("Prefabs/UI/UITransition");
  ASSERT_TRUE(t);
  Scene::Batch batch(scene);
  GameObject& o = Instantiate(*t, scene);
  auto* tr = o.GetComponent<UITransition>();
  ASSERT_NE(tr, nullptr);
  Transform* card = o.transform().Find("Card");
  ASSERT_NE(card, nullptr);
  EXPECT_EQ(o.transform().children().front(), card);  // drawn first, under everything else
  auto* rt = card->gameObject().GetComponent<RectTransform>();
  EXPECT_EQ(rt->anchorMin, Vec2(0, 0));
  EXPECT_EQ(rt->anchorMax, Vec2(1, 1));
  const Color c = card->gameObject().GetComponent<Image>()->color;
  EXPECT_GT(c.b, c.r);
  EXPECT_FLOAT_EQ(c.a, 1);
  // The labels start invisible; they fade in with the card.
  for (const char* name : {"HeaderText", "MiddleText"}) {
    auto* label = o.transform().Find(name)->gameObject().GetComponent<Text>();
    EXPECT_FLOAT_EQ(label->color.a, 0) << name;
  }
  EXPECT_GT(o.transform().Find("HeaderText")->gameObject().GetComponent<Text>()->fontSize,
            o.transform().Find("MiddleText")->gameObject().GetComponent<Text>()->fontSize);
}

}  // namespace
}  // namespace testing
}  // namespace av
