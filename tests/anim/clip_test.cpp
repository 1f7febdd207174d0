// Curves, poses and clip events.
#include <gtest/gtest.h>

#include "tests/anim/anim_fixture.h"

namespace av::testing {
namespace {

::testing::AssertionResult Near(const Vec3& got, const Vec3& want, float eps = 1e-4f) {
  // The tolerance bounds the distance between the two points, not each component.
  if (glm::length(got - want) <= eps) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "got (" << got.x << ", " << got.y << ", " << got.z << "), want (" << want.x
                                       << ", " << want.y << ", " << want.z << ")";
}

TEST(AnimCurve, SamplesBetweenAndBeyondItsKeys) {
  AnimCurve lin;
  // The first key is not at zero, so there is a time before it, and the segments differ in length
  // (1 s and 0.5 s), so the fraction has to be taken per segment. At 1.25 s, u = 0.75: linear x is
  // 7.5, and smooth x is 10 * 0.5625 * 1.5 = 8.4375. At 1.75 s, u = 0.25 / 0.5 = 0.5, which gives
  // 5 on the way back from 10 to 0.
  lin.keys = {{0.5f, {0, 0, 0}}, {1.5f, {10, -2, 4}}, {2.0f, {0, 0, 0}}};
  AnimCurve smooth = lin;
  smooth.interpolation = AnimInterpolation::Smooth;
  struct Case {
    float t;
    Vec3 linear;
    Vec3 smooth;
  };
  // Smooth: u * u * (3 - 2u) of the linear fraction u.
  const Case cases[] = {
      {0.0f, {0, 0, 0}, {0, 0, 0}},                              // before the first key
      {0.5f, {0, 0, 0}, {0, 0, 0}},                              // on a key
      {0.75f, {2.5f, -0.5f, 1}, {1.5625f, -0.3125f, 0.625f}},    // u = 0.25
      {1.0f, {5, -1, 2}, {5, -1, 2}},                            // u = 0.5: both halfway
      {1.25f, {7.5f, -1.5f, 3}, {8.4375f, -1.6875f, 3.375f}},    // u = 0.75
      {1.5f, {10, -2, 4}, {10, -2, 4}},                          // on a key
      {1.75f, {5, -1, 2}, {5, -1, 2}},                           // second segment, halfway
      {3.0f, {0, 0, 0}, {0, 0, 0}},                              // after the last key
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.t);
    EXPECT_TRUE(Near(lin.Sample(c.t), c.linear));
    EXPECT_TRUE(Near(smooth.Sample(c.t), c.smooth));
  }
  // A single key has no segment to interpolate, so its value must hold at times on both sides of
  // it.
  AnimCurve single;
  single.keys = {{0.3f, {1, 2, 3}}};
  EXPECT_TRUE(Near(single.Sample(0), {1, 2, 3}));
  EXPECT_TRUE(Near(single.Sample(9), {1, 2, 3}));
}

// Lift holds absolute values and loops; Nod is relative and plays once. They animate different
// properties, so switching shows what is restored. The arm is named by its path in one and by its
// bare name in the other, and both must find it. "Missing" matches no object and must not disturb
// the other curves.
const char* kPose = R"({
  "clips": {
    "Lift": {"length": 1, "curves": [
      {"part": "Body", "property": "position", "keys": [[0, [0, 1, 0]], [1, [0, 2, 0]]]},
      {"part": "Body/ArmL", "property": "rotation", "keys": [[0, [0, 0, 0]], [1, [90, 0, 0]]]}]},
    "Nod": {"length": 1, "relative": true, "curves": [
      {"part": "ArmL", "property": "position", "keys": [[0, [0, 0, 0]], [1, [0, 0, 1]]]},
      {"part": "", "property": "scale", "keys": [[0, [1, 1, 1]], [1, [2, 2, 2]]]},
      {"part": "Missing", "property": "scale", "keys": [[0, [3, 3, 3]]]}]}
  },
  "states": [{"name": "Lift", "clip": "Lift", "loop": true}, {"name": "Nod", "clip": "Nod"}]
})";

TEST_F(AnimTest, PoseFollowsTheClipAndReturnsToRestWhereTheNextClipLeavesIt) {
  // Set before Use, so that it becomes part of the rest pose. A rest scale other than 1 shows
  // whether a relative scale multiplies or replaces it.
  root.transform().setLocalScale({2, 2, 2});
  Use(kPose);
  // A quarter of the one-second clip: y is 1 + 0.25 and the arm turns 90 * 0.25 = 22.5 degrees.
  animator->Step(0.25);
  EXPECT_TRUE(Near(body.transform().localPosition(), {0, 1.25f, 0}));
  EXPECT_TRUE(Near(arm.transform().localEulerAngles(), {22.5f, 0, 0}, 1e-3f));
  EXPECT_TRUE(Near(root.transform().localScale(), {2, 2, 2})) << "not animated by this clip: rest";
  animator->Step(1.0);  // loops: 0.25 into the second pass
  EXPECT_TRUE(Near(body.transform().localPosition(), {0, 1.25f, 0}));

  // The third argument is a fraction of the clip. The checks below follow without a Step, so Play
  // itself has to apply the new pose.
  ASSERT_TRUE(animator->Play("Nod", -1, 0.5f));
  // Lift's properties go back to the rest pose found when the rig was bound.
  EXPECT_TRUE(Near(body.transform().localPosition(), {0, 1, 0}));
  EXPECT_TRUE(Near(arm.transform().localEulerAngles(), {0, 0, 0}, 1e-3f));
  // Relative values: offsets from the rest pose, scales multiply it.
  EXPECT_TRUE(Near(arm.transform().localPosition(), {-0.5f, 0.2f, 0.5f}));
  // Halfway through, the clip's scale is 1.5, so 2 * 1.5 = 3; at its end it is 2, which gives the
  // 4 checked below.
  EXPECT_TRUE(Near(root.transform().localScale(), {3, 3, 3}));
  animator->Step(5.0);  // a one-shot clip holds its last frame
  EXPECT_TRUE(Near(arm.transform().localPosition(), {-0.5f, 0.2f, 1}));
  EXPECT_TRUE(Near(root.transform().localScale(), {4, 4, 4}));
}

TEST_F(AnimTest, ChangingControllerPutsTheRigBackAtRest) {
  Use(kPose);
  animator->Step(0.5);
  EXPECT_TRUE(Near(body.transform().localPosition(), {0, 1.5f, 0}));
  // Null is a valid controller here, and the rig must be back at rest without another Step.
  animator->SetController(nullptr);
  EXPECT_TRUE(Near(body.transform().localPosition(), {0, 1, 0}));
}

// The event times sit on the edges that matter: Begin at the very start of a loop, End exactly at
// the length of a one-shot clip, and Tick in a clip so short that one step spans several passes.
// FastHit plays the same clip as Hit at double speed.
const char* kEvents = R"({
  "clips": {"Walk": {"length": 1, "events": [{"time": 0.25, "function": "Foot", "int": 1},
                                             {"time": 0.75, "function": "Foot", "int": 2, "string": "right"}]},
            "Hit": {"length": 1, "events": [{"time": 0.5, "function": "Hit", "string": "Tree"},
                                            {"time": 1.0, "function": "End"}]},
            "Tick": {"length": 0.1, "events": [{"time": 0.05, "function": "Tick"}]},
            "Start": {"length": 1, "events": [{"time": 0, "function": "Begin"}]}},
  "states": [{"name": "Walk", "clip": "Walk", "loop": true}, {"name": "Hit", "clip": "Hit"},
             {"name": "Tick", "clip": "Tick", "loop": true}, {"name": "Start", "clip": "Start", "loop": true},
             {"name": "FastHit", "clip": "Hit", "loop": true, "speed": 2}]
})";

TEST_F(AnimTest, EventsFireOncePerPassHoweverTheStepsFall) {
  struct Case {
    const char* label;
    const char* state;
    std::vector<double> steps;
    std::vector<std::string> want;  // function:int in order
  };
  // An event at the end of a step belongs to that step and not to the next one. So Walk stepped by
  // 0.25, 0 and 0.1 fires Foot once. Tick stepped by 0.35 passes 0.05, 0.15 and 0.25 and ends on
  // 0.35, four events in all. Start fires at 0 and at 1.0, and stops at 1.5 before a third.
  const Case cases[] = {
      {"small steps over two passes", "Walk", std::vector<double>(120, 1.0 / 60.0), {"Foot:1", "Foot:2", "Foot:1", "Foot:2"}},
      {"one step jumps over an event", "Walk", {0.1, 0.5}, {"Foot:1"}},
      {"a step ending on the event fires it once", "Walk", {0.25, 0.0, 0.1}, {"Foot:1"}},
      {"one step loops the clip", "Walk", {0.5, 1.0}, {"Foot:1", "Foot:2", "Foot:1"}},
      {"one step loops many times", "Tick", {0.35}, {"Tick:0", "Tick:0", "Tick:0", "Tick:0"}},
      {"event at the start fires on entry and each loop", "Start", {0.5, 0.5, 0.5}, {"Begin:0", "Begin:0"}},
      {"one-shot: end event once, nothing after", "Hit", {0.4, 0.7, 2.0}, {"Hit:0", "End:0"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Use(kEvents);
    // Cleared before Play and not after it, so that an event fired on entry still counts.
    recorder->fired.clear();
    ASSERT_TRUE(animator->Play(c.state));
    for (double s : c.steps) animator->Step(s);
    std::vector<std::string> got;
    for (auto& f : recorder->fired) got.push_back(f.function + ":" + std::to_string(f.value));
    EXPECT_EQ(got, c.want);
  }
}

TEST_F(AnimTest, EventsCarryTheirIntegerTextAndState) {
  Use(kEvents);
  animator->Play("Walk");
  // Passes both footsteps; the second, at 0.75 s, is the one that carries text.
  animator->Step(0.8);
  ASSERT_EQ(recorder->fired.size(), 2u);
  EXPECT_EQ(recorder->fired[1].function, "Foot");
  EXPECT_EQ(recorder->fired[1].value, 2);
  EXPECT_EQ(recorder->fired[1].text, "right");
  EXPECT_EQ(recorder->fired[1].state, "Walk");
}

TEST_F(AnimTest, SpeedScalesClipTimeAndEventTiming) {
  struct Case {
    const char* label;
    float animatorSpeed;
    const char* state;
    double firstCheck;  // seconds of game time without the event
    double fireAt;      // seconds of game time when it has fired
  };
  // The event sits at 0.5 s of clip time, so it is due after 0.5 / (animator speed * state speed)
  // seconds: with both at 2, after 0.125 s. The times are exact binary fractions, so the two steps
  // add up to fireAt without rounding.
  const Case cases[] = {
      {"speed 2 fires a 0.5 s event at 0.25 s", 2, "Hit", 0.125, 0.25},
      {"speed 1", 1, "Hit", 0.375, 0.5},
      {"speed 0.5", 0.5f, "Hit", 0.875, 1.0},
      {"state speed 2", 1, "FastHit", 0.125, 0.25},
      {"animator and state speed multiply", 2, "FastHit", 0.0625, 0.125},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Use(kEvents);
    recorder->fired.clear();
    animator->speed = c.animatorSpeed;
    animator->Play(c.state);
    animator->Step(c.firstCheck);
    EXPECT_EQ(recorder->Count("Hit"), 0);
    animator->Step(c.fireAt - c.firstCheck);
    EXPECT_EQ(recorder->Count("Hit"), 1);
  }
  // Speed 0 (and below) holds the clip where it is.
  animator->speed = 1;
  animator->Play("Walk");
  animator->Step(0.1);
  animator->speed = 0;
  animator->Step(5);
  // A negative speed must not play the clip backwards, so the time stays at the 0.1 s reached
  // before.
  animator->speed = -1;
  animator->Step(5);
  EXPECT_NEAR(animator->stateTime(), 0.1, 1e-6);
}

TEST_F(AnimTest, EventsGoToEnabledListenersOnTheAnimatorsObjectOnly) {
  auto& second = root.AddComponent<EventRecorder>();
  auto& onChild = body.AddComponent<EventRecorder>();
  Use(kEvents);
  animator->Play("Walk");
  animator->Step(0.3);
  EXPECT_EQ(recorder->Count("Foot"), 1);
  EXPECT_EQ(second.Count("Foot"), 1);
  EXPECT_EQ(onChild.Count("Foot"), 0);
  // This step goes from 0.3 s to 0.8 s and passes the second footstep, which a disabled listener
  // must miss.
  second.setEnabled(false);
  animator->Step(0.5);
  EXPECT_EQ(recorder->Count("Foot"), 2);
  EXPECT_EQ(second.Count("Foot"), 1);
}

TEST_F(AnimTest, ListenerDestroyingTheRigStopsTheStep) {
  Use(kEvents);
  animator->Play("Walk");
  int heard = 0;
  // This runs inside the Animator's Step. Afterwards the fixture's recorder, animator and object
  // references are dangling, so the rest of the test may use only the scene and the local counter.
  recorder->onEvent = [this, &heard](const AnimationEvent&) {
    ++heard;
    scene.DestroyImmediate(&root);
  };
  animator->Step(2.0);  // would fire four footsteps; the sanitiser reports any use of the freed rig
  EXPECT_EQ(heard, 1);
  // The scene itself must still run a frame with the rig gone.
  Frames(1);
}

TEST_F(AnimTest, SceneFramesDeliverEvents) {
  Use(kEvents);
  animator->Play("Walk");
  // The next footstep would come at 1.25 s, so rounding in the summed frame times cannot change
  // the count.
  Frames(60);  // 1 s: both footsteps
  EXPECT_EQ(recorder->Count("Foot"), 2);
}

}  // namespace
}  // namespace av::testing
