// The controls hint: the finger's figure-eight over the infinity sign, shown in the main menu and
// faded out when play starts.
#include <cmath>

#include "gui_fixture.h"

namespace av {
namespace {

using testing::GuiTest;

const std::string kHint = "SafeArea/ControllerSection";
constexpr const char* kPathId = "DragFourWaysAnimSeq";

class ControlsHintTest : public GuiTest {
 protected:
  void SetUp() override {
    MakeCanvas();
    Run(0.25 + 1.0 / 60);  // the start's main-menu entry has shown the hint
  }
  Vec3 Finger() { return Obj(kHint + "/Finger").transform().localPosition(); }
  int PathTweens() { return Tweens::Count(kPathId); }
};

TEST_F(ControlsHintTest, FingerStartsAtItsPlaceAndTracesTheFigureEight) {
  ASSERT_TRUE(IsActive(kHint));
  EXPECT_EQ(PathTweens(), 1);
  EXPECT_FLOAT_EQ(ScaleAt(kHint + "/Finger"), 1.25f);
  // Run the rest of one lap while recording where the finger goes: it passes near both loops'
  // outer points and stays at its depth.
  float minX = 1e9f, maxX = -1e9f, minY = 1e9f, maxY = -1e9f;
  const float z = Finger().z;
  for (int i = 0; i < 120; ++i) {
    Step();
    const Vec3 p = Finger();
    minX = std::min(minX, p.x);
    maxX = std::max(maxX, p.x);
    minY = std::min(minY, p.y);
    maxY = std::max(maxY, p.y);
    EXPECT_FLOAT_EQ(p.z, z);
  }
  EXPECT_NEAR(minX, -50, 8);
  EXPECT_NEAR(maxX, 185, 8);
  EXPECT_NEAR(minY, -90, 8);
  EXPECT_NEAR(maxY, 5, 8);
  // Each lap restarts from the beginning: after whole laps the finger is back where it began.
  const double lapStart = Now();
  Run(2.0);
  const Vec3 a = Finger();
  Run(lapStart + 4.0 - Now());
  const Vec3 b = Finger();
  EXPECT_NEAR(a.x, b.x, 1.0f);
  EXPECT_NEAR(a.y, b.y, 1.0f);
  EXPECT_NEAR(Alpha(kHint + "/Finger"), 1, 1e-4);
  EXPECT_NEAR(Alpha(kHint + "/Infinity"), 1, 1e-4);
}

TEST_F(ControlsHintTest, InitPutsTheFingerAtTheStartWhateverItsDepth) {
  GuiManagerAccess::KillControls(*gui);
  Run(0.3);
  ASSERT_FALSE(IsActive(kHint));
  Transform& finger = Obj(kHint + "/Finger").transform();
  finger.setLocalPosition(Vec3(3, 4, 7));
  finger.setLocalScale(Vec3(2));
  GuiManagerAccess::InitControls(*gui);
  EXPECT_EQ(finger.localPosition(), Vec3(140, -90, 7));
  EXPECT_FLOAT_EQ(finger.localScale().y, 1.25f);
  Run(0.5);
  EXPECT_FLOAT_EQ(finger.localPosition().z, 7);
}

TEST_F(ControlsHintTest, PlayFadesTheHintOutAndStopsTheFinger) {
  Run(0.7);  // mid-lap
  gui->SetUIState(UIState::InGame, true, 0, 1);
  Run(0.2);
  EXPECT_TRUE(IsActive(kHint));
  for (const char* part : {"Infinity", "Area", "Arrow", "Text", "Finger"}) EXPECT_LT(Alpha(kHint + "/" + part), 0.5f);
  Run(0.05 + 1e-6);
  EXPECT_FALSE(IsActive(kHint));
  for (const char* part : {"Infinity", "Area", "Arrow", "Text", "Finger"}) EXPECT_FLOAT_EQ(Alpha(kHint + "/" + part), 0);
  EXPECT_EQ(PathTweens(), 0);
  // The path was rewound before it was killed: the finger rests at the start of its path.
  EXPECT_NEAR(Finger().x, 140, 1e-3);
  EXPECT_NEAR(Finger().y, -90, 1e-3);
}

TEST_F(ControlsHintTest, TwoMainMenuEntriesStartTheFingerOnce) {
  gui->SetUIState(UIState::MainMenu, true, 0, 1);
  gui->SetUIState(UIState::MainMenu, false, 0, 1);
  Run(0.5);
  EXPECT_EQ(PathTweens(), 1);
}

TEST_F(ControlsHintTest, PlayBeforeTheDelayedMainMenuActionStillShowsTheHint) {
  gui->SetUIState(UIState::InGame, true, 0, 1);
  Run(0.5);
  ASSERT_FALSE(IsActive(kHint));
  gui->SetUIState(UIState::MainMenu, true, 0, 1);
  gui->SetUIState(UIState::InGame, true, 0, 1);  // the hint is not shown yet: nothing to close
  Run(0.25 + 1e-6);
  EXPECT_TRUE(IsActive(kHint));
  EXPECT_EQ(PathTweens(), 1);
}

TEST_F(ControlsHintTest, ShownAgainTheHintLooksAsAuthored) {
  const float text = Alpha(kHint + "/Text"), area = Alpha(kHint + "/Area"), arrow = Alpha(kHint + "/Arrow");
  ASSERT_GT(text, 0);
  gui->SetUIState(UIState::InGame, true, 0, 1);
  Run(0.5);
  gui->SetUIState(UIState::MainMenu, true, 0, 1);
  Run(0.25 + 0.5 + 1e-6);
  EXPECT_NEAR(Alpha(kHint + "/Text"), text, 1e-4);
  EXPECT_NEAR(Alpha(kHint + "/Area"), area, 1e-4);
  EXPECT_NEAR(Alpha(kHint + "/Arrow"), arrow, 1e-4);
  EXPECT_EQ(PathTweens(), 1);  // running its path again
}

}  // namespace
}  // namespace av
