// Sequences: where entries sit on the timeline and when they run.
#include <string>
#include <vector>

#include "tests/tween/tween_fixture.h"

namespace av::testing {
namespace {

class SequenceTest : public TweenTest {
 protected:
  int frame = 0;
  std::vector<std::string> log;
  void Step(int n) {
    for (int i = 0; i < n; ++i) {
      ++frame;
      scene.Frame(kFrame);
    }
  }
  // A linear float tween that logs its start and completion frames.
  Tween Logged(float* v, float end, float d, const std::string& name) {
    // The name is copied into the callbacks, which run long after this call returns, while the
    // frame number is read at the moment they run.
    return Tweens::To(v, end, d)
        .SetEase(Ease::Linear)
        .OnStart([this, name] { log.push_back(name + " start " + std::to_string(frame)); })
        .OnComplete([this, name] { log.push_back(name + " end " + std::to_string(frame)); });
  }
};

TEST_F(SequenceTest, AppendJoinInsertAndIntervalsPlaceEntries) {
  float a = 0, b = 0, c = 0, d = 0;
  Sequence s = Tweens::NewSequence();
  s.Append(Logged(&a, 1, 0.5f, "a"))    // 0 .. 0.5
      .Join(Logged(&b, 1, 0.25f, "b"))  // 0 .. 0.25
      .AppendInterval(0.25f)            // 0.5 .. 0.75
      .Append(Logged(&c, 1, 0.25f, "c"))  // 0.75 .. 1.0
      .Insert(0.1f, Logged(&d, 1, 0.1f, "d"))  // 0.1 .. 0.2
      .PrependInterval(0.5f);           // everything 0.5 later
  // Append a, the interval and c add up to 1 s, and the prepended interval makes it 1.5 s. Join
  // and Insert lie inside that span and do not lengthen it.
  EXPECT_FLOAT_EQ(s.Duration(), 1.5f);
  Step(90);
  // Each time moves by the prepended 0.5 s: d, inserted at 0.1 s, starts at 0.6 s, which is frame
  // 36. Entries that start on the same frame keep the order in which they were added, a before b.
  const std::vector<std::string> expected = {"a start 30", "b start 30", "d start 36", "d end 42",
                                             "b end 45",   "a end 60",   "c start 75", "c end 90"};
  EXPECT_EQ(log, expected);
  EXPECT_EQ(a, 1);
  EXPECT_EQ(b, 1);
  EXPECT_EQ(c, 1);
  EXPECT_EQ(d, 1);
  EXPECT_FALSE(s.IsActive());
}

TEST_F(SequenceTest, CallbacksRunWhenTheTimelinePassesThem) {
  float a = 0;
  std::vector<int> at;
  Sequence s = Tweens::NewSequence();
  s.AppendCallback([&] { at.push_back(frame); })
      .Append(Tweens::To(&a, 1.0f, 0.5f))
      .AppendCallback([&] { at.push_back(frame); })
      .InsertCallback(0.25f, [&] { at.push_back(frame); })
      .AppendInterval(0.5f)
      .OnComplete([&] { at.push_back(frame); });
  Step(60);
  // A callback at time 0 runs in the first frame. The inserted one was added after the one at 0.5
  // s but runs before it, on frame 15, so position on the timeline decides, not the order of the
  // calls.
  EXPECT_EQ(at, (std::vector<int>{1, 15, 30, 60}));
}

TEST_F(SequenceTest, NestedSequencesKeepTheirOffsets) {
  float a = 0, b = 0;
  Sequence inner = Tweens::NewSequence();
  inner.AppendInterval(0.25f).Append(Logged(&a, 1, 0.25f, "a"));
  Sequence outer = Tweens::NewSequence();
  outer.AppendInterval(0.5f).Append(inner).Append(Logged(&b, 1, 0.5f, "b").SetDelay(0.25f));
  // 0.5 s of interval, 0.5 s of inner sequence, then 0.25 s of delay and 0.5 s of b. The delay of
  // an entry takes up room on the timeline: b is placed at 1 s but starts at 1.25 s, frame 75.
  EXPECT_FLOAT_EQ(outer.Duration(), 1.75f);
  Step(105);
  const std::vector<std::string> expected = {"a start 45", "a end 60", "b start 75", "b end 105"};
  EXPECT_EQ(log, expected);
  EXPECT_EQ(b, 1);
}

TEST_F(SequenceTest, EntriesTakeTheirStartValueWhenReached) {
  auto& t = NewTransform();
  Sequence s = Tweens::NewSequence();
  // The relative move has to start from where the first one ends, giving (1, 0, 5). Had it read
  // its start when it was created, x would end at 0.
  s.Append(Tweens::LocalMove(t, {1, 0, 0}, 0.25f)).Append(Tweens::LocalMove(t, {0, 0, 5}, 0.25f).SetRelative());
  Step(30);
  EXPECT_EQ(t.localPosition(), Vec3(1, 0, 5));
}

TEST_F(SequenceTest, RestartLoopsRewindAndYoyoLoopsPlayBackwards) {
  struct Sample {
    int frame;
    float a, b;
  };
  struct Case {
    LoopType type;
    std::vector<Sample> samples;  // a over 0..0.25 s, b over 0.25..0.5 s, two loops
    float end;
    std::vector<std::string> log;
  };
  // The second pass begins after frame 30. Frame 38 is 8 frames into it: restarting, a is at 8/15
  // = 0.5333 and b is back at 0; playing backwards, b has fallen to 7/15 = 0.4667 and a is still
  // 1. An entry's completion callback runs again on a repeated forward pass, on frame 45, but not
  // on the way back.
  const Case cases[] = {
      {LoopType::Restart,
       {{15, 1, 0}, {38, 0.5333f, 0}, {52, 1, 0.4667f}},
       1,
       {"a start 1", "a end 15", "a end 45"}},
      {LoopType::Yoyo, {{15, 1, 0}, {38, 1, 0.4667f}, {52, 0.5333f, 0}}, 0, {"a start 1", "a end 15"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.type));
    // The counter and log belong to the fixture and would otherwise carry over from the case
    // before.
    frame = 0;
    log.clear();
    float a = 0, b = 0;
    int completes = 0;
    Sequence s = Tweens::NewSequence();
    s.Append(Logged(&a, 1, 0.25f, "a")).Append(Tweens::To(&b, 1.0f, 0.25f).SetEase(Ease::Linear));
    s.SetLoops(2, c.type).OnComplete([&] { ++completes; });
    for (const auto& smp : c.samples) {
      Step(smp.frame - frame);
      EXPECT_NEAR(a, smp.a, 1e-3) << "frame " << smp.frame;
      EXPECT_NEAR(b, smp.b, 1e-3) << "frame " << smp.frame;
    }
    Step(59 - frame);
    EXPECT_EQ(completes, 0);
    Step(1);
    EXPECT_EQ(completes, 1);
    EXPECT_NEAR(a, c.end, 1e-5);
    EXPECT_NEAR(b, c.end, 1e-5);
    EXPECT_EQ(log, c.log);
  }
}

TEST_F(SequenceTest, SequenceEaseWarpsItsTimeline) {
  float a = 0;
  Sequence s = Tweens::NewSequence();
  s.Append(Tweens::To(&a, 1.0f, 1.0f).SetEase(Ease::Linear)).SetEase(Ease::InQuad);
  Step(30);
  // Half of the time becomes 0.5 * 0.5 = 0.25 of the timeline, and the linear entry shows that
  // position directly.
  EXPECT_NEAR(a, 0.25f, 1e-4);
}

TEST_F(SequenceTest, ElapsedFractionOfTheWholeSequence) {
  float a = 0;
  float seen = -1;
  Sequence s = Tweens::NewSequence();
  s.Append(Tweens::To(&a, 1.0f, 1.5f)).Append(Tweens::To(&a, 0.0f, 0.5f));
  s.OnUpdate([&] { seen = s.ElapsedPercentage(); });
  Step(70);
  // Both entries together last 2 s, or 120 frames. Frame 70 lies within the first one, whose own
  // fraction would be 70/90.
  EXPECT_NEAR(seen, 70 / 120.0f, 1e-4);
}

TEST_F(SequenceTest, EntriesOfASequenceIgnoreTheirOwnControls) {
  float a = 0;
  Tween t = Tweens::To(&a, 1.0f, 0.5f);
  Sequence s = Tweens::NewSequence();
  s.Append(t);
  // Once appended, the tween is driven by the sequence alone, so neither call may stop it from
  // reaching its end.
  t.Kill();
  t.Pause();
  Step(30);
  EXPECT_EQ(a, 1);
  EXPECT_EQ(Tweens::Manager().ActiveCount(), 0u);
}

// A sequence killed before the manager's first tidy-up after it was made (the smelter stacks a piece
// and sends it down its line in the same frame) takes its entries with it: none of them is stepped
// again, and their slots are handed out to new tweens only once.
TEST_F(SequenceTest, ASequenceKilledInTheFrameItWasMadeTakesItsEntriesWithIt) {
  Transform& t = NewTransform();
  Sequence s = Tweens::NewSequence();
  // The target ties the sequence to the object, which is how the kill by the object's life below
  // finds it.
  s.Append(Tweens::Move(t, Vec3(1, 0, 0), 0.3f)).Join(Tweens::Rotate(t, Vec3(0, 90, 0), 0.3f)).SetTarget(t);
  Tweens::Kill(t.gameObject().life());
  Frames(1);
  EXPECT_EQ(Tweens::Manager().ActiveCount(), 0u);
  EXPECT_EQ(t.position(), Vec3(0, 0, 0)) << "nothing of the killed sequence runs";
  float a = 0, b = 0;
  // These two may be given the slots of the dead entries. 0.1 s is 6 frames, so one step gives
  // 1/6; a tween stepped twice a frame would already be at 1/3.
  Tweens::To(&a, 1.0f, 0.1f).SetEase(Ease::Linear);
  Tweens::To(&b, 1.0f, 0.1f).SetEase(Ease::Linear);
  Frames(1);
  EXPECT_NEAR(a, 1.0f / 6.0f, 1e-4f) << "stepped once a frame";
  EXPECT_NEAR(b, 1.0f / 6.0f, 1e-4f);
  // Freeing the object the dead entries wrote leaves nothing that still reads it.
  scene.Destroy(&t.gameObject());
  Frames(10);
  EXPECT_EQ(a, 1.0f);
  EXPECT_EQ(Tweens::Manager().ActiveCount(), 0u);
}

}  // namespace
}  // namespace av::testing
