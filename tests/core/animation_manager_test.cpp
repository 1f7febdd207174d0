/*
 * Steps a real scene by hand, mostly at 60 frames per second, to pin down when AnimationManager
 * runs a delayed call and how tags cancel it. Recorders append a name and frame number to `ran`,
 * so that list shows both what ran and when. Tagged calls are also checked through
 * activeCoroutines, the map StopCall uses to find a handle.
 */
#include "core/animation_manager.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace av {
namespace {

class AnimationManagerTest : public ::testing::Test {
 protected:
  AnimationManagerTest() {
    auto& o = scene.CreateObject("Managers");
    am = &o.AddComponent<AnimationManager>();
  }
  // Runs frames of exactly 1/60 s until game time reaches `t` (within rounding).
  void RunUntil(double t) {
    while (scene.clock().time() + 1e-9 < t) scene.Frame(1.0 / 60.0);
  }
  // The clock is read when the action runs, not when Record is called. Adding 0.5 rounds to the
  // nearest frame, so an action at 0.5 s gives "a@30".
  std::function<void()> Record(const std::string& name) {
    return [this, name] { ran.push_back(name + "@" + std::to_string(static_cast<int>(scene.clock().time() * 60 + 0.5))); };
  }
  Scene scene;
  AnimationManager* am = nullptr;
  std::vector<std::string> ran;
};

TEST_F(AnimationManagerTest, RegistersItselfWhenCreated) { EXPECT_EQ(RootManager::animManager, am); }

TEST_F(AnimationManagerTest, ZeroDelayRunsInsideTheCall) {
  am->CallAfter(Record("a"), 0);
  EXPECT_EQ(ran, (std::vector<std::string>{"a@0"}));
  am->CallAfter(Record("b"), -1);
  EXPECT_EQ(ran.size(), 2u);
}

TEST_F(AnimationManagerTest, DelayRunsOnTheFirstFrameAtOrAfterIt) {
  am->CallAfter(Record("a"), 0.5f);
  RunUntil(29.0 / 60);
  EXPECT_TRUE(ran.empty());
  RunUntil(30.0 / 60);
  EXPECT_EQ(ran, (std::vector<std::string>{"a@30"}));
}

TEST_F(AnimationManagerTest, EmptyActionOnlyWaits) {
  am->CallAfter(nullptr, 0.1f, 5);
  EXPECT_EQ(am->activeCoroutines.count(5), 1u);
  RunUntil(0.2);
  EXPECT_EQ(am->activeCoroutines.count(5), 0u);
}

TEST_F(AnimationManagerTest, StopCallCancelsAndFreesTheTag) {
  am->CallAfter(Record("a"), 2, 17);
  RunUntil(1);
  am->StopCall(17);
  EXPECT_EQ(am->activeCoroutines.count(17), 0u);
  RunUntil(3);
  EXPECT_TRUE(ran.empty());
}

// Both calls use tag 17: a is due at 2 s (frame 120), b starts at 1 s and is due at 3 s (frame
// 180). When a finishes it erases the tag's entry, which by then belongs to b.
TEST_F(AnimationManagerTest, ReusedTagWithoutStopCall) {
  am->CallAfter(Record("a"), 2, 17);
  RunUntil(1);
  am->CallAfter(Record("b"), 2, 17);
  RunUntil(2);
  EXPECT_EQ(ran, (std::vector<std::string>{"a@120"}));
  // a freed the tag that b's handle was stored under: StopCall can no longer reach b.
  EXPECT_EQ(am->activeCoroutines.count(17), 0u);
  RunUntil(2.5);
  am->StopCall(17);
  RunUntil(3);
  EXPECT_EQ(ran, (std::vector<std::string>{"a@120", "b@180"}));
}

// The action is over before CallAfter returns, yet the entry stays until StopCall removes it.
TEST_F(AnimationManagerTest, ZeroDelayTaggedCallLeavesItsHandleUnderTheTag) {
  am->CallAfter(Record("a"), 0, 45);
  EXPECT_EQ(ran.size(), 1u);
  ASSERT_EQ(am->activeCoroutines.count(45), 1u);
  am->StopCall(45);
  EXPECT_EQ(am->activeCoroutines.count(45), 0u);
  EXPECT_EQ(ran.size(), 1u);
}

TEST_F(AnimationManagerTest, StopCallOfAnUnknownTagDoesNothing) {
  am->CallAfter(Record("a"), 1, 2);
  am->StopCall(3);
  RunUntil(1);
  EXPECT_EQ(ran.size(), 1u);
}

TEST_F(AnimationManagerTest, CallsSurviveTheObjectsTheyWereScheduledFor) {
  auto& island = scene.CreateObject("Island");
  Weak<GameObject> w(&island);
  bool sawGone = false;
  am->CallAfter([&] { sawGone = !w; }, 0.5f);
  scene.Destroy(&island);
  RunUntil(0.5);
  EXPECT_TRUE(sawGone);
}

// At half speed a frame adds 1/120 s of game time, so a 0.5 s delay takes 60 frames, not 30.
TEST_F(AnimationManagerTest, TimeScaleStretchesTheDelay) {
  scene.clock().setTimeScale(0.5);
  am->CallAfter(Record("a"), 0.5f);
  for (int i = 0; i < 59; ++i) scene.Frame(1.0 / 60);
  EXPECT_TRUE(ran.empty());
  scene.Frame(1.0 / 60);
  EXPECT_EQ(ran.size(), 1u);
}

}  // namespace
}  // namespace av
