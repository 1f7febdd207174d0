// The island tutorial's steps: showing, hiding, moving and scaling its objects once per milestone,
// animated in play and at once when the saved world replays the milestone.
#include <gtest/gtest.h>

#include "platform/tween/tween.h"
#include "ui/player_tutorial.h"

namespace av {
namespace {

// Fixture with a bare scene, one tutorial component and one arrow object for it to change. The
// scene owns both objects, and time passes only when a test calls Run.
class TutorialTest : public ::testing::Test {
 protected:
  TutorialTest() {
    TweenManager::Install(scene);
    tut = &scene.CreateObject("Tutorial").AddComponent<PlayerTutorial>();
    arrow = &scene.CreateObject("Arrow");
    // No component is zero, so a test can tell a kept coordinate from one overwritten with zero.
    arrow->transform().setLocalPosition({1, 1, 1});
  }
  // A step "S" with one change to the arrow.
  void OneChange(PlayerTutorial::TutorialEnables e) {
    // Fills in the target and replaces the whole step list. The new step is not completed yet, so
    // a test can call this again to run "S" afresh.
    e.enableObject = arrow;
    PlayerTutorial::Tutorials t;
    t.tutorialName = "S";
    t.checkThese = {e};
    tut->PlayerTutorials = {t};
  }
  void Run(double seconds) {
    // The added 0.5 rounds to the nearest whole frame, so a product such as 0.6 * 60 landing just
    // under 36 still gives 36 frames.
    for (int i = 0, n = static_cast<int>(seconds * 60 + 0.5); i < n; ++i) scene.Frame(1.0 / 60);
  }
  Scene scene;
  PlayerTutorial* tut = nullptr;
  GameObject* arrow = nullptr;
};

// Builds one change; `pos` says whether `v` is a position (true) or a scale (false). The object is
// left for OneChange to set, and the delay keeps its default.
PlayerTutorial::TutorialEnables Change(bool show, bool animating, bool pos, float duration, Vec3 v) {
  PlayerTutorial::TutorialEnables e;
  e.enableOrDisable = show;
  e.isAnimating = animating;
  e.posOrScale = pos;
  e.animDuration = duration;
  e.vector3 = v;
  return e;
}

TEST_F(TutorialTest, AStepRunsOnceAndOnlyForItsName) {
  OneChange(Change(false, false, true, 0, {0, 0, 0}));
  tut->ProcessTutorial("Other", false);
  EXPECT_TRUE(arrow->activeSelf());
  EXPECT_FALSE(tut->PlayerTutorials[0].isCompleted);
  tut->ProcessTutorial("S", false);
  EXPECT_FALSE(arrow->activeSelf());
  EXPECT_TRUE(tut->PlayerTutorials[0].isCompleted);
  // Switched back on by hand, so that a second run of the step would show by hiding it again.
  arrow->SetActive(true);
  tut->ProcessTutorial("S", false);  // completed: the second call changes nothing
  EXPECT_TRUE(arrow->activeSelf());
}

TEST_F(TutorialTest, APositionWithZerosKeepsThoseComponents) {
  // Zero means "keep this component": from (1, 1, 1) a target of (0, 2, 0) gives (1, 2, 1). No
  // frame is run, so a duration of 0 has to take effect within the call.
  OneChange(Change(true, true, true, 0, {0, 2, 0}));
  tut->ProcessTutorial("S", false);
  EXPECT_EQ(arrow->transform().localPosition(), Vec3(1, 2, 1));
}

TEST_F(TutorialTest, AnimatedChangesTweenInPlayAndHappenAtOnceWhenReplayed) {
  struct Case {
    const char* what;
    bool instant;
    Vec3 atHalf, atEnd;
    bool activeAfter;
  };
  const Case cases[] = {
      {"hiding in play shrinks to nothing and stays active", false, {0.5f, 0.5f, 0.5f}, {0, 0, 0}, true},
      {"hiding replayed deactivates at scale zero at once", true, {0, 0, 0}, {0, 0, 0}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    arrow->SetActive(true);
    arrow->transform().setLocalScale({1, 1, 1});
    // The vector (3, 3, 3) must be ignored, as hiding goes to scale zero. From 1 over one second,
    // the scale is 0.5 at the first check.
    OneChange(Change(false, true, false, 1.0f, {3, 3, 3}));
    tut->ProcessTutorial("S", c.instant);
    Run(0.5);
    EXPECT_NEAR(arrow->transform().localScale().x, c.atHalf.x, 0.02f);
    // Brings the total to 1.1 s, just past the one-second duration.
    Run(0.6);
    EXPECT_NEAR(arrow->transform().localScale().x, c.atEnd.x, 1e-4f);
    EXPECT_EQ(arrow->activeSelf(), c.activeAfter);
  }
}

TEST_F(TutorialTest, AnAnimatedShowingGrowsAnActiveObjectAndLeavesAnInactiveOneAlone) {
  arrow->transform().setLocalScale({0, 0, 0});
  OneChange(Change(true, true, false, 0.5f, {1, 1, 1}));
  // With this delay the growth runs from 0.25 s to 0.75 s, so the check at 0.2 s sees no change
  // and the one at 0.8 s sees the end.
  tut->PlayerTutorials[0].checkThese[0].animDelay = 0.25f;
  tut->ProcessTutorial("S", false);
  Run(0.2);
  EXPECT_NEAR(arrow->transform().localScale().x, 0.0f, 1e-4f);  // the delay first
  Run(0.6);
  EXPECT_NEAR(arrow->transform().localScale().x, 1.0f, 1e-4f);
  // In play a showing change does not switch the object on; a replay does.
  arrow->SetActive(false);
  arrow->transform().setLocalScale({0, 0, 0});
  // Clears the mark by hand, because a completed step would be skipped.
  tut->PlayerTutorials[0].isCompleted = false;
  tut->ProcessTutorial("S", false);
  EXPECT_FALSE(arrow->activeSelf());
  tut->PlayerTutorials[0].isCompleted = false;
  tut->ProcessTutorial("S", true);
  EXPECT_TRUE(arrow->activeSelf());
  EXPECT_EQ(arrow->transform().localScale(), Vec3(1, 1, 1));
}

}  // namespace
}  // namespace av
