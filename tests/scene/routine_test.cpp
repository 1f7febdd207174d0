/*
 * Checks coroutines that a component starts and the scene resumes during its frames. A routine
 * runs inside StartRoutine up to its first wait, then continues when a frame finds that wait over.
 * Tests count the steps done after a known number of 1/60 s frames, and check that stopping,
 * destroying or deactivating the owner ends the routine.
 */
#include "platform/time/routine.h"

#include <gtest/gtest.h>

#include "platform/scene/scene.h"

namespace av {
namespace {

// Adds nothing of its own; it gives the routines an owner.
class Runner : public Component {};

// Has no end of its own, so it runs until it is stopped or its owner goes. The first increment
// happens before any wait.
Routine Count(int* n, double wait) {
  for (;;) {
    ++*n;
    co_await Wait(wait);
  }
}

// Records the time after each kind of wait; the vector must outlive the routine.
Routine Sequence(std::vector<double>* at) {
  at->push_back(Time::time());
  co_await NextFrame();
  at->push_back(Time::time());
  co_await Wait(0.5);
  at->push_back(Time::time());
  co_await WaitReal(0.25);
  at->push_back(Time::time());
}

TEST(Routines, RunSynchronouslyToTheFirstWaitThenOncePerFrame) {
  Scene scene;
  auto& r = scene.CreateObject("r").AddComponent<Runner>();
  std::vector<double> at;
  auto h = r.StartRoutine(Sequence(&at));
  ASSERT_EQ(at.size(), 1u);
  EXPECT_TRUE(h.running());
  scene.Frame(1.0 / 60);
  ASSERT_EQ(at.size(), 2u);
  // The half second began at 1/60 s and ends at 31/60 s; these frames reach 30/60 s, one short.
  for (int i = 0; i < 29; ++i) scene.Frame(1.0 / 60);
  ASSERT_EQ(at.size(), 2u);
  scene.Frame(1.0 / 60);  // 0.5 s after the second step
  ASSERT_EQ(at.size(), 3u);
  EXPECT_NEAR(at[2], 31.0 / 60, 1e-9);
  for (int i = 0; i < 15; ++i) scene.Frame(1.0 / 60);
  EXPECT_EQ(at.size(), 4u);
  EXPECT_FALSE(h.running());
}

TEST(Routines, RealTimeWaitIgnoresTimeScale) {
  Scene scene;
  auto& r = scene.CreateObject("r").AddComponent<Runner>();
  int n = 0;
  scene.clock().setTimeScale(0);
  // The counter is a parameter because parameters are copied into the coroutine, while captures
  // would die with the temporary lambda.
  r.StartRoutine([](int* n) -> Routine {
    co_await WaitReal(0.1);
    ++*n;
  }(&n));
  // Five frames are 0.083 s of real time, short of 0.1 s; the sixth reaches it although scaled
  // time stands still.
  for (int i = 0; i < 5; ++i) scene.Frame(1.0 / 60);
  EXPECT_EQ(n, 0);
  scene.Frame(1.0 / 60);
  EXPECT_EQ(n, 1);
}

TEST(Routines, StopAndOwnerDeathEndThem) {
  Scene scene;
  auto& o = scene.CreateObject("r");
  auto& r = o.AddComponent<Runner>();
  int a = 0, b = 0;
  auto ha = r.StartRoutine(Count(&a, 0.1));
  auto hb = r.StartRoutine(Count(&b, 0.1));
  ha.Stop();
  for (int i = 0; i < 12; ++i) scene.Frame(1.0 / 60);
  EXPECT_EQ(a, 1);
  // Increments at 0, 0.1 and 0.2 s; the stopped routine has just its first.
  EXPECT_EQ(b, 3);
  scene.Destroy(&o);
  for (int i = 0; i < 12; ++i) scene.Frame(1.0 / 60);
  EXPECT_EQ(b, 3);
  EXPECT_FALSE(hb.running());
}

TEST(Routines, DeactivationStopsRoutinesOfTheObject) {
  Scene scene;
  auto& o = scene.CreateObject("r");
  auto& r = o.AddComponent<Runner>();
  int a = 0;
  auto h = r.StartRoutine(Count(&a, 0));
  o.SetActive(false);
  scene.Frame(1.0 / 60);
  // With a wait of 0 the count would have risen in this frame had the routine lived on.
  EXPECT_EQ(a, 1);
  EXPECT_FALSE(h.running());
  o.SetActive(true);
  EXPECT_FALSE(r.StartRoutine(Count(&a, 0)).empty());
}

}  // namespace
}  // namespace av
