// When tweens write what: frames, delays, start and end values, loops, time scale.
#include <cmath>
#include <vector>

#include "tests/tween/tween_fixture.h"

namespace av::testing {
namespace {

struct Write {
  int frame;
  float value;
};

class TimingTest : public TweenTest {
 protected:
  int frame = 0;
  void Step(int n) {
    for (int i = 0; i < n; ++i) {
      ++frame;
      scene.Frame(kFrame);
    }
  }
};

TEST_F(TimingTest, DelayThenStartValueThenEndValueExactlyAtTheEnd) {
  struct Case {
    float duration, delay;
    int firstWriteFrame;  // frame of the first write
    int endFrame;         // frame whose update writes the end value and completes
  };
  // With a delay the first write falls on the frame where the delay runs out, 0.25 s being frame
  // 15, and writes the start value. Without one, the first write comes on frame 1 and is already a
  // step along.
  const Case cases[] = {
      {1.0f, 0.0f, 1, 60},
      {0.5f, 0.25f, 15, 45},
      {0.25f, 1.0f, 60, 75},
      {7 / 60.0f, 2 / 60.0f, 2, 9},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "duration " << c.duration << " delay " << c.delay);
    std::vector<Write> writes;
    int started = 0, completed = 0, completeFrame = -1, startFrame = -1;
    float value = 10;
    // The getter and setter form lets the test record each write with its frame, not just the
    // final value.
    Tweens::To([&] { return value; }, [&](float v) { value = v; writes.push_back({frame, v}); }, 20.0f, c.duration)
        .SetDelay(c.delay)
        .SetEase(Ease::Linear)
        .OnStart([&] { ++started; startFrame = frame; })
        .OnComplete([&] { ++completed; completeFrame = frame; });
    Step(c.endFrame - 1);
    ASSERT_FALSE(writes.empty());
    EXPECT_EQ(writes.front().frame, c.firstWriteFrame);
    if (c.delay > 0) {
      EXPECT_FLOAT_EQ(writes.front().value, 10);  // the start value first
    }
    EXPECT_EQ(startFrame, c.firstWriteFrame);
    EXPECT_LT(value, 20);
    EXPECT_EQ(completed, 0);
    Step(1);
    EXPECT_FLOAT_EQ(value, 20);
    EXPECT_EQ(completed, 1);
    EXPECT_EQ(completeFrame, c.endFrame);
    EXPECT_EQ(started, 1);
    const std::size_t n = writes.size();
    Step(30);
    EXPECT_EQ(writes.size(), n) << "a completed tween writes no more";
    EXPECT_EQ(completed, 1);
    // The expected frames count from the creation of the tween, so the next case has to begin at
    // 0.
    frame = 0;
  }
}

TEST_F(TimingTest, ValuesFollowTheEaseAndTheDefaultEaseWhenNoneIsSet) {
  float a = 0, b = 0;
  Tweens::To(&a, 1.0f, 1.0f);
  Tweens::To(&b, 1.0f, 1.0f).SetEase(Ease::InCubic);
  // Stops one frame short of the end; the last frame is checked separately, for the exact end
  // value.
  for (int f = 1; f < 60; ++f) {
    Step(1);
    const float t = f / 60.0f;
    ASSERT_NEAR(a, EaseValue(kDefaultEase, t), 1e-5) << "frame " << f;
    ASSERT_NEAR(b, t * t * t, 1e-5) << "frame " << f;
  }
  Step(1);
  EXPECT_EQ(a, 1.0f);
  EXPECT_EQ(b, 1.0f);
}

TEST_F(TimingTest, ZeroDurationCompletesOnItsFirstUpdate) {
  float v = 3;
  int starts = 0, completes = 0;
  Tweens::To(&v, 8.0f, 0.0f).OnStart([&] { ++starts; }).OnComplete([&] { ++completes; });
  float w = 3;
  int wDone = 0;
  Tweens::To(&w, 8.0f, 0.0f).SetDelay(0.5f).OnComplete([&] { ++wDone; });
  // Creating the tween writes nothing, even with no duration: the value changes in the first
  // update, which runs both the start and the completion callback.
  EXPECT_EQ(v, 3);
  Step(1);
  EXPECT_EQ(v, 8);
  EXPECT_EQ(starts, 1);
  EXPECT_EQ(completes, 1);
  // Makes 29 frames in all. The 0.5 s delay runs out on frame 30, where the other tween starts and
  // ends at once.
  Step(28);
  EXPECT_EQ(w, 3);
  Step(1);
  EXPECT_EQ(w, 8);
  EXPECT_EQ(wDone, 1);
}

// A tween created during a frame (in a component's Update) takes its start value in that same
// frame and its clock starts then.
class Starter : public Component {
 public:
  float value = 5;
  int createdAt = -1, completedAt = -1;
  // Points at the test's frame counter and must be set before the first frame, since Update reads
  // through it.
  int* frame = nullptr;
  void Update() override {
    if (createdAt >= 0) return;
    createdAt = *frame;
    Tweens::To(&value, 6.0f, 0.5f, life()).OnComplete([this] { completedAt = *frame; });
    value = 0;  // changed after creation: the start value is taken at the first update
  }
};

TEST_F(TimingTest, TweenCreatedInAnUpdateStartsInThatFrame) {
  auto& s = scene.CreateObject("s").AddComponent<Starter>();
  s.frame = &frame;
  Step(1);
  ASSERT_EQ(s.createdAt, 1);
  EXPECT_FLOAT_EQ(s.value, 0);
  Step(29);
  EXPECT_LT(s.value, 6);
  EXPECT_EQ(s.completedAt, -1);
  // The frame of creation takes the start value but adds no time, so 30 more frames follow and the
  // tween ends on frame 31. A tween made between frames would end on its 30th.
  Step(1);
  EXPECT_EQ(s.value, 6);
  EXPECT_EQ(s.completedAt, s.createdAt + 30);
}

TEST_F(TimingTest, FromValueIsAppliedAtOnceEvenWithADelay) {
  float v = 1;
  Tweens::To(&v, 2.0f, 0.5f).From(7.0f).SetDelay(1).SetEase(Ease::Linear);
  EXPECT_EQ(v, 7);
  Step(60);
  EXPECT_EQ(v, 7);
  Step(15);
  // Frame 75 is 15 frames after the 1 s delay, half of the run from 7 to 2.
  EXPECT_NEAR(v, 4.5f, 1e-5);
  Step(15);
  EXPECT_EQ(v, 2);

  // From(): from the given value back to where it was.
  auto& t = NewTransform();
  t.setLocalScale(Vec3(2));
  // Without a value, the given 0.5 becomes the start and is written at once, and the scale held
  // until then, 2, becomes the end.
  Tweens::Scale(t, 0.5f, 0.5f).From();
  EXPECT_EQ(t.localScale(), Vec3(0.5f));
  Step(30);
  EXPECT_EQ(t.localScale(), Vec3(2));
}

TEST_F(TimingTest, RelativeEndIsAnOffsetFromTheStart) {
  float v = 2;
  Tweens::To(&v, 3.0f, 0.25f).SetRelative();
  auto& t = NewTransform();
  t.setLocalPosition({1, 2, 3});
  Tweens::LocalMove(t, {0, 10, 0}, 0.25f).SetRelative().SetDelay(0.25f);
  // One frame short of both events on frame 15: the first tween ends there, and the delayed one
  // reads its start there.
  Step(14);
  t.setLocalPosition({4, 2, 3});  // moved before the delayed tween starts: it starts from here
  Step(1);
  EXPECT_EQ(v, 5);
  Step(15);
  EXPECT_EQ(t.localPosition(), Vec3(4, 12, 3));
}

TEST_F(TimingTest, LoopsOfEachType) {
  struct Sample {
    int frame;
    float value;
  };
  struct Case {
    const char* name;
    int loops;
    LoopType type;
    std::vector<Sample> samples;  // d = 0.5 s, 0 -> 1 linear
    int endFrame;                 // -1: endless
    float endValue;
  };
  // A loop lasts 30 frames. On its boundary a restart already shows the next start, 0, while yoyo
  // shows the turning point, 1. Incremental adds the full distance per loop, so frame 45 gives 1 +
  // 0.5. An even number of yoyo loops ends at the start value. Frame 615 of the endless restart is
  // 20 loops and 15 frames, hence 0.5.
  const Case cases[] = {
      {"restart x3", 3, LoopType::Restart, {{15, 0.5f}, {30, 0}, {45, 0.5f}, {75, 0.5f}}, 90, 1},
      {"yoyo x2", 2, LoopType::Yoyo, {{15, 0.5f}, {30, 1}, {45, 0.5f}, {54, 0.2f}}, 60, 0},
      {"yoyo x3", 3, LoopType::Yoyo, {{45, 0.5f}, {60, 0}, {75, 0.5f}}, 90, 1},
      {"incremental x3", 3, LoopType::Incremental, {{15, 0.5f}, {30, 1}, {45, 1.5f}, {75, 2.5f}}, 90, 3},
      {"endless restart", -1, LoopType::Restart, {{15, 0.5f}, {615, 0.5f}}, -1, 0},
      {"endless yoyo", -1, LoopType::Yoyo, {{45, 0.5f}, {600, 0}, {630, 1}}, -1, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    scene.Clear();
    Tweens::KillAll();
    frame = 0;
    float v = 0;
    int completes = 0;
    Tween tw = Tweens::To(&v, 1.0f, 0.5f).SetEase(Ease::Linear).SetLoops(c.loops, c.type).OnComplete([&] { ++completes; });
    for (const auto& s : c.samples) {
      Step(s.frame - frame);
      EXPECT_NEAR(v, s.value, 1e-4) << "frame " << s.frame;
    }
    if (c.endFrame < 0) {
      EXPECT_TRUE(tw.IsActive());
      EXPECT_EQ(completes, 0);
      // An endless tween never ends by itself and would go on writing to v after this case has
      // left it behind.
      tw.Kill();
      continue;
    }
    Step(c.endFrame - 1 - frame);
    EXPECT_EQ(completes, 0);
    Step(1);
    EXPECT_EQ(completes, 1);
    EXPECT_NEAR(v, c.endValue, 1e-6);
    EXPECT_FALSE(tw.IsActive());
  }
}

TEST_F(TimingTest, ElapsedPercentageWithAndWithoutLoops) {
  float v = 0;
  Tween tw = Tweens::To(&v, 1.0f, 1.0f).SetLoops(2).SetDelay(0.5f);
  Step(15);
  EXPECT_FLOAT_EQ(tw.ElapsedPercentage(), 0);
  Step(15 + 90);  // 1.5 s after the delay
  EXPECT_NEAR(tw.ElapsedPercentage(), 0.75f, 1e-5);
  EXPECT_NEAR(tw.ElapsedPercentage(false), 0.5f, 1e-5);
  EXPECT_EQ(tw.CompletedLoops(), 1);
  // The duration counts both loops but not the 0.5 s delay.
  EXPECT_FLOAT_EQ(tw.Duration(), 2);
  EXPECT_FLOAT_EQ(tw.Duration(false), 1);
}

TEST_F(TimingTest, UnscaledTweensRunWhenTimeIsStopped) {
  scene.clock().setTimeScale(0);
  float scaled = 0, real = 0;
  Tweens::To(&scaled, 1.0f, 0.5f);
  Tween r = Tweens::To(&real, 1.0f, 0.5f).SetUnscaled().SetDelay(0.25f);
  // The unscaled delay also runs while time is stopped: it ends on frame 15, and the tween on
  // frame 45. The scaled tween must not move until the clock does.
  Step(15);
  EXPECT_EQ(real, 0);
  Step(29);
  EXPECT_GT(real, 0);
  EXPECT_LT(real, 1);
  Step(1);
  EXPECT_EQ(real, 1);
  EXPECT_FALSE(r.IsActive());
  EXPECT_EQ(scaled, 0);
  scene.clock().setTimeScale(2);
  // At double speed 15 frames pass 0.5 s of scaled time, the whole duration.
  Step(15);
  EXPECT_EQ(scaled, 1);
}

TEST_F(TimingTest, PauseHoldsTheClock) {
  float v = 0;
  Tween tw = Tweens::To(&v, 1.0f, 1.0f).SetEase(Ease::Linear);
  Step(30);
  tw.Pause();
  EXPECT_FALSE(tw.IsPlaying());
  // A paused tween stays active, so it can be resumed with the time it had: 30 frames before the
  // pause and 30 after make up its 1 s.
  EXPECT_TRUE(tw.IsActive());
  Step(30);
  EXPECT_NEAR(v, 0.5f, 1e-5);
  tw.Play();
  Step(29);
  EXPECT_LT(v, 1);
  Step(1);
  EXPECT_EQ(v, 1);
}

}  // namespace
}  // namespace av::testing
