// Plain running float tweens are updated on a faster path. Nothing about them may differ from a
// tween the general path drives: values, completion frame, queries, what target and id operations
// do, and what happens when they gain a feature while running or lose their owner.
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "tests/tween/tween_fixture.h"

namespace av::testing {
namespace {

class LaneTest : public TweenTest {
 protected:
  int frame = 0;
  // The counter goes up before the frame runs, so callbacks inside the frame and checks after it
  // see the same 1-based number. One frame is 1/60 s: a 1 s tween is expected to end on frame 60.
  void Step(int n = 1) {
    for (int i = 0; i < n; ++i) {
      ++frame;
      scene.Frame(kFrame);
    }
  }
};

// An update callback keeps a tween on the general path: the reference for the plain one.
Tween General(float* v, float end, float duration) { return Tweens::To(v, end, duration).OnUpdate([] {}); }

// Runs a plain tween and its general twin side by side with equal settings and compares them after
// each frame. The end frame is (delay + duration) * 60, so a delay of 2/60 s and a duration of
// 7/60 s end on frame 9. The relative case starts at 2 and ends at 2 + 5 = 7.
TEST_F(LaneTest, PlainTweensMatchTheGeneralPathFrameByFrame) {
  struct Case {
    const char* name;
    float duration, delay;
    Ease ease;
    bool from, relative;
    float end;     // the value it ends on
    int endFrame;  // the frame whose update writes it
  };
  const Case cases[] = {
      {"default ease", 1.0f, 0, Ease::Unset, false, false, 5, 60},
      {"linear", 0.5f, 0, Ease::Linear, false, false, 5, 30},
      {"another curve", 0.75f, 0, Ease::OutBack, false, false, 5, 45},
      {"after a delay", 0.5f, 0.25f, Ease::Unset, false, false, 5, 45},
      {"from a value", 1.0f, 0, Ease::Unset, true, false, 5, 60},
      {"relative, short", 7 / 60.0f, 2 / 60.0f, Ease::Linear, false, true, 7, 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    float plain = 2, general = 2;
    Tween tp = Tweens::To(&plain, 5.0f, c.duration);
    Tween tg = General(&general, 5.0f, c.duration);
    // Both tweens take their settings through the same calls in the same order, so the update
    // callback stays the one difference between them.
    for (Tween* t : {&tp, &tg}) {
      if (c.ease != Ease::Unset) t->SetEase(c.ease);
      t->SetDelay(c.delay);
      if (c.relative) t->SetRelative();
      if (c.from) t->From(-1.0f);
    }
    frame = 0;
    // Three frames beyond the end show that the finished pair still agrees, in value as well as in
    // what the queries return for an inactive tween.
    for (int f = 1; f <= c.endFrame + 3; ++f) {
      Step();
      ASSERT_NEAR(plain, general, 1e-5) << "frame " << f;
      ASSERT_EQ(tp.IsActive(), tg.IsActive()) << "frame " << f;
      EXPECT_NEAR(tp.Elapsed(), tg.Elapsed(), 1e-6) << "frame " << f;
      EXPECT_NEAR(tp.ElapsedPercentage(), tg.ElapsedPercentage(), 1e-6) << "frame " << f;
      EXPECT_EQ(tp.CompletedLoops(), tg.CompletedLoops()) << "frame " << f;
      // Checking the frame before as well pins completion from both sides: an early landing fails
      // here, a late one fails in the next block. The end value is compared exactly, since the
      // last update must write it without rounding.
      if (f == c.endFrame - 1) {
        EXPECT_TRUE(tp.IsActive());
        EXPECT_NE(plain, c.end);
      }
      if (f == c.endFrame) {
        EXPECT_EQ(plain, c.end);
        EXPECT_FALSE(tp.IsActive());
      }
    }
    EXPECT_EQ(Tweens::Manager().ActiveCount(), 0u);
  }
}

// Runs 140 tweens at once, 20 for each duration. Index i belongs to case i / 20, so 0 to 19 last 1
// s and 20 to 39 last 0.5 s. The groups end on different frames, and the rest must keep their
// values and clocks when a group drops out.
TEST_F(LaneTest, CompletionLandsOnTheExactFrame) {
  // Many tweens running together, each ending on its own frame.
  struct Case {
    float duration;
    int endFrame;
  };
  const Case cases[] = {{1.0f, 60}, {0.5f, 30}, {0.25f, 15}, {0.1f, 6}, {7 / 60.0f, 7}, {1 / 60.0f, 1}, {2.5f, 150}};
  constexpr int kEach = 20;
  // Sized once and never grown: the tweens write through pointers to these elements, which a
  // reallocation would leave dangling.
  std::vector<float> values(std::size(cases) * kEach, 0);
  std::vector<Tween> tweens;
  for (std::size_t i = 0; i < values.size(); ++i)
    tweens.push_back(Tweens::To(&values[i], 3.0f, cases[i / kEach].duration).SetEase(Ease::Linear));
  // The longest duration, 2.5 s, ends on frame 150; the five frames after it check that the values
  // stay put.
  for (int f = 1; f <= 155; ++f) {
    Step();
    for (std::size_t i = 0; i < values.size(); ++i) {
      const Case& c = cases[i / kEach];
      SCOPED_TRACE(::testing::Message() << "duration " << c.duration << " frame " << f);
      if (f < c.endFrame) {
        ASSERT_TRUE(tweens[i].IsActive());
        // Linear from 0 to 3: the 1 s tweens stand at 3 * 20 / 60 = 1 after frame 20. The strict
        // comparison below also rejects an end value reached too early but within the tolerance.
        ASSERT_NEAR(values[i], 3.0f * f / (c.endFrame), 1e-4);
        ASSERT_LT(values[i], 3.0f);
      } else {
        ASSERT_FALSE(tweens[i].IsActive());
        ASSERT_EQ(values[i], 3.0f);
      }
    }
  }
}

// Applies one change to a running plain tween and to its general twin, then requires the same
// values, clocks, end frame and callback counts. This covers the moment a tween can no longer stay
// on the faster path, when the time it has already run must carry over.
TEST_F(LaneTest, FeaturesGainedWhileRunningBehaveAsIfGivenAtCreation) {
  struct Case {
    const char* name;
    // Called before every frame with the frame about to run; `calls` counts the callbacks it adds.
    std::function<void(Tween&, int frame, int& calls)> act;
    int endFrame;  // the first frame after which the tween is no longer active
    int calls;     // callbacks run by then
  };
  // A change made before frame 21 finds 20 frames already run. An update callback therefore runs
  // in frames 21 to 60, 40 times. Two loops end on 120 and three on 180, as the frames already run
  // count towards the first loop. A delay of 0.25 s adds 15 frames, giving 75. Pausing from 21 to
  // 41 loses 20 frames, giving 80, and so does a restart, at 20 + 60. Complete and Kill are seen
  // as ended after frame 21.
  const Case cases[] = {
      {"OnComplete", [](Tween& t, int f, int& n) { if (f == 21) t.OnComplete([&n] { ++n; }); }, 60, 1},
      {"OnKill", [](Tween& t, int f, int& n) { if (f == 21) t.OnKill([&n] { ++n; }); }, 60, 1},
      {"OnUpdate", [](Tween& t, int f, int& n) { if (f == 21) t.OnUpdate([&n] { ++n; }); }, 60, 40},
      {"SetLoops restart", [](Tween& t, int f, int&) { if (f == 21) t.SetLoops(2); }, 120, 0},
      {"SetLoops yoyo", [](Tween& t, int f, int&) { if (f == 21) t.SetLoops(3, LoopType::Yoyo); }, 180, 0},
      {"SetLoops incremental", [](Tween& t, int f, int&) { if (f == 21) t.SetLoops(2, LoopType::Incremental); },
       120, 0},
      {"SetDelay", [](Tween& t, int f, int&) { if (f == 21) t.SetDelay(0.25f); }, 75, 0},
      {"SetEase", [](Tween& t, int f, int&) { if (f == 21) t.SetEase(Ease::InCubic); }, 60, 0},
      {"From", [](Tween& t, int f, int&) { if (f == 21) t.From(0.0f); }, 60, 0},
      {"Pause then Play", [](Tween& t, int f, int&) { if (f == 21) t.Pause(); if (f == 41) t.Play(); }, 80, 0},
      {"Restart", [](Tween& t, int f, int&) { if (f == 21) t.Restart(); }, 80, 0},
      {"Complete", [](Tween& t, int f, int&) { if (f == 21) t.Complete(); }, 21, 0},
      {"Kill", [](Tween& t, int f, int&) { if (f == 21) t.Kill(); }, 21, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    float plain = 2, general = 2;
    int plainCalls = 0, generalCalls = 0;
    Tween tp = Tweens::To(&plain, 5.0f, 1.0f);
    Tween tg = General(&general, 5.0f, 1.0f);
    int ended = -1;
    frame = 0;
    // 200 frames go past the longest case, three loops ending on frame 180.
    for (int f = 1; f <= 200; ++f) {
      c.act(tp, f, plainCalls);
      c.act(tg, f, generalCalls);
      // Some changes write the value at once, without waiting for an update, as Complete and From
      // do, so the pair is compared before the frame too.
      ASSERT_NEAR(plain, general, 1e-5) << "before frame " << f;
      Step();
      ASSERT_NEAR(plain, general, 1e-5) << "frame " << f;
      ASSERT_EQ(tp.IsActive(), tg.IsActive()) << "frame " << f;
      ASSERT_NEAR(tp.Elapsed(), tg.Elapsed(), 1e-6) << "frame " << f;
      // Keeps the first inactive frame only; the loop goes on so that late writes or callbacks
      // would still show up.
      if (ended < 0 && !tp.IsActive()) ended = f;
    }
    EXPECT_EQ(ended, c.endFrame);
    EXPECT_EQ(plainCalls, c.calls);
    EXPECT_EQ(generalCalls, c.calls);
    EXPECT_EQ(Tweens::Manager().ActiveCount(), 0u);
  }
}

TEST_F(LaneTest, ChangesMadeByAnotherTweensCallbackDuringTheFrame) {
  // Another tween's completion callback (in frame 10) changes a running plain tween. Whether that
  // tween runs before or after the plain one in the frame, the plain one keeps its exact clock.
  struct Change {
    const char* name;
    std::function<void(Tween&, int& calls)> apply;
    // Frame after which the tween is no longer active, when the caller is older or younger (a
    // restart by an older caller comes before the tween's own update of that frame).
    int endOlder, endYounger;
    int calls;
  };
  // The caller ends on frame 10. If it is older, its restart comes before the tween's own update
  // of frame 10, which then counts as the first of 60: 9 + 60 = 69. If it is younger, the tween
  // has already had frame 10 and starts again on 11: 10 + 60 = 70. The paused tween never ends
  // within the test, hence -1.
  const Change changes[] = {
      {"gains OnComplete", [](Tween& t, int& n) { t.OnComplete([&n] { ++n; }); }, 60, 60, 1},
      {"gains loops", [](Tween& t, int&) { t.SetLoops(2); }, 120, 120, 0},
      {"is paused", [](Tween& t, int&) { t.Pause(); }, -1, -1, 0},
      {"is killed", [](Tween& t, int&) { t.Kill(); }, 10, 10, 0},
      {"is completed", [](Tween& t, int&) { t.Complete(); }, 10, 10, 0},
      {"is restarted", [](Tween& t, int&) { t.Restart(); }, 69, 70, 0},
  };
  for (bool callerFirst : {true, false}) {
    for (const Change& c : changes) {
      SCOPED_TRACE(::testing::Message() << c.name << (callerFirst ? ", caller older" : ", caller younger"));
      float plain = 2, general = 2, other = 0;
      int plainCalls = 0, generalCalls = 0;
      // Declared ahead of the caller because its callback refers to them. When the caller is the
      // older one they are still empty at that point, and are filled in long before the callback
      // runs in frame 10.
      Tween tp, tg;
      auto caller = [&] {
        Tweens::To(&other, 1.0f, 10 / 60.0f).OnComplete([&] {
          c.apply(tp, plainCalls);
          c.apply(tg, generalCalls);
        });
      };
      // Creation order decides the age, and with it who runs first in a frame; the two calls
      // around the pair give both orders.
      if (callerFirst) caller();
      tp = Tweens::To(&plain, 5.0f, 1.0f);
      tg = General(&general, 5.0f, 1.0f);
      if (!callerFirst) caller();
      int ended = -1;
      frame = 0;
      for (int f = 1; f <= 130; ++f) {
        Step();
        ASSERT_NEAR(plain, general, 1e-5) << "frame " << f;
        ASSERT_EQ(tp.IsActive(), tg.IsActive()) << "frame " << f;
        ASSERT_NEAR(tp.Elapsed(), tg.Elapsed(), 1e-6) << "frame " << f;
        if (ended < 0 && !tp.IsActive()) ended = f;
      }
      EXPECT_EQ(ended, callerFirst ? c.endOlder : c.endYounger);
      EXPECT_EQ(plainCalls, c.calls);
      EXPECT_EQ(generalCalls, c.calls);
      // The paused pair is still active here. It has to go before the floats it writes leave scope
      // and before the next case counts its own frames.
      Tweens::KillAll();
      Step();
    }
  }
}

TEST_F(LaneTest, ACallbackOfAHandedOverTweenChangesOneAlreadyUpdated) {
  // In frame 10 `caller` gives `late` an update callback; `late` then runs that frame on the
  // general path, and its callback gives loops to `early`, which had its update of the frame.
  float c = 0, e = 2, eRef = 2, l = 2;
  // Created in the order caller, earlyRef, early, late, so by the time the new callback of late
  // runs in frame 10 the other two have had their update.
  Tween early, earlyRef, late;
  bool once = false;
  Tweens::To(&c, 1.0f, 10 / 60.0f).OnComplete([&] {
    late.OnUpdate([&] {
      // The callback stays on late and runs again in later frames; the loops are to be set once,
      // in frame 10.
      if (once) return;
      once = true;
      early.SetLoops(2);
      earlyRef.SetLoops(2);
    });
  });
  earlyRef = General(&eRef, 5.0f, 1.0f);
  early = Tweens::To(&e, 5.0f, 1.0f);
  late = Tweens::To(&l, 5.0f, 1.0f);
  int earlyEnd = -1, lateEnd = -1;
  for (int f = 1; f <= 130; ++f) {
    Step();
    ASSERT_NEAR(e, eRef, 1e-5) << "frame " << f;
    ASSERT_NEAR(early.Elapsed(), earlyRef.Elapsed(), 1e-6) << "frame " << f;
    if (earlyEnd < 0 && !early.IsActive()) earlyEnd = f;
    if (lateEnd < 0 && !late.IsActive()) lateEnd = f;
  }
  EXPECT_TRUE(once);
  // Two loops of 60 frames, with the 10 already run counted exactly once. Stepping early a second
  // time in frame 10, or dropping that update, would move the end off 120.
  EXPECT_EQ(earlyEnd, 120);
  // Gaining a callback in the middle of a frame does not shift the clock of late either.
  EXPECT_EQ(lateEnd, 60);
  EXPECT_EQ(l, 5.0f);
}

// Six tweens alternate between two owners, and the even ones also carry ids. Each operation must
// reach exactly the three even ones on the spot, with no frame in between, and leave the odd ones
// to end on frame 60 as usual.
TEST_F(LaneTest, TargetAndIdOperationsReachPlainTweens) {
  struct Case {
    const char* name;
    // Returns how many tweens the operation reached, which has to be 3 in each case.
    std::function<int(const Life& owner)> op;  // on the tweens of the even floats
    // Where the even floats stand right after the operation: at their value of frame 15, at the
    // end value 4, or back at the start value 1.
    enum class After { Frozen, AtEnd, AtStart } after;
    int endFrame;  // -1: gone at once
  };
  // A restart after frame 15 runs the full 60 frames again and ends on 15 + 60 = 75.
  const Case cases[] = {
      {"kill by int id", [](const Life&) { return Tweens::Kill(7); }, Case::After::Frozen, -1},
      {"kill by string id", [](const Life&) { return Tweens::Kill("even"); }, Case::After::Frozen, -1},
      {"kill by target", [](const Life& o) { return Tweens::Kill(o); }, Case::After::Frozen, -1},
      {"kill completing", [](const Life&) { return Tweens::Kill(7, true); }, Case::After::AtEnd, -1},
      {"complete by id", [](const Life&) { return Tweens::Complete("even"); }, Case::After::AtEnd, -1},
      {"complete by target", [](const Life& o) { return Tweens::Complete(o); }, Case::After::AtEnd, -1},
      {"restart by id", [](const Life&) { return Tweens::Restart(7); }, Case::After::AtStart, 75},
      {"restart by target", [](const Life& o) { return Tweens::Restart(o); }, Case::After::AtStart, 75},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Life evenOwner = MakeLife(), oddOwner = MakeLife();
    std::vector<float> v(6, 1);
    std::vector<Tween> t;
    for (int i = 0; i < 6; ++i) {
      Tween tw = Tweens::To(&v[i], 4.0f, 1.0f, i % 2 ? oddOwner : evenOwner);
      // The second id does not replace the first: the cases look the same tweens up by 7 and by
      // "even".
      if (i % 2 == 0) tw.SetId(7).SetId("even");  // an int id and a string id
      t.push_back(tw);
    }
    frame = 0;
    Step(15);
    EXPECT_EQ(Tweens::Count(7), 3);
    EXPECT_EQ(Tweens::Count(evenOwner), 3);
    const float at15 = v[0];
    EXPECT_EQ(c.op(evenOwner), 3);
    for (int i = 0; i < 6; i += 2) {
      const float expected = c.after == Case::After::Frozen ? at15 : c.after == Case::After::AtEnd ? 4.0f : 1.0f;
      EXPECT_EQ(v[i], expected);
      EXPECT_EQ(t[i].IsActive(), c.endFrame > 0);
    }
    const float even = v[0];
    for (int f = 16; f <= 80; ++f) {
      Step();
      for (int i = 1; i < 6; i += 2) ASSERT_EQ(t[i].IsActive(), f < 60) << "odd, frame " << f;
      for (int i = 0; i < 6; i += 2) {
        // With an end frame of -1 this expects the tween to be inactive in each frame, and the
        // check below expects its value to stay untouched.
        ASSERT_EQ(t[i].IsActive(), f < c.endFrame) << "even, frame " << f;
        if (c.endFrame < 0) {
          ASSERT_EQ(v[i], even) << "frame " << f;
        }
      }
    }
    EXPECT_EQ(v[1], 4.0f);
    EXPECT_EQ(v[0], c.after == Case::After::Frozen ? at15 : 4.0f);
    EXPECT_EQ(Tweens::Count(7), 0);
    EXPECT_EQ(Tweens::Manager().ActiveCount(), 0u);
  }
}

// Gives 50 tweens to an owner that dies and 50 to one that lives on. The first group must stop at
// its last value without jumping to the end, the second must finish undisturbed. Dying before
// frame 60 is the tightest case, as that frame would have written the end value.
TEST_F(LaneTest, AnOwnerDyingEndsItsTweensQuietly) {
  struct Case {
    const char* name;
    int dieBefore;  // the frame that first sees the owner dead
    bool objectOwner;
  };
  const Case cases[] = {
      {"token, mid-way", 11, false},
      {"token, on the last frame", 60, false},
      {"scene object, mid-way", 11, true},
      {"scene object, on the last frame", 60, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GameObject& obj = scene.CreateObject("owner");
    Life token = MakeLife();
    const Life owner = c.objectOwner ? obj.life() : token;
    Life bystander = MakeLife();
    std::vector<float> mine(50, 0), others(50, 0);
    for (auto& x : mine) Tweens::To(&x, 2.0f, 1.0f, owner);
    for (auto& x : others) Tweens::To(&x, 2.0f, 1.0f, bystander);
    frame = 0;
    Step(c.dieBefore - 1);
    // The tweens of the group share start, end and duration, so one value stands for all 50.
    const float frozen = mine[0];
    if (c.objectOwner)
      scene.Destroy(&obj);
    else
      token->alive = false;
    // A single frame is enough for the manager to drop the dead owner's tweens from its count.
    Step(1);
    EXPECT_EQ(Tweens::Count(owner), 0);
    // Ends on frame 80 or 129, well past frame 60, where the bystanders finish.
    Step(69);
    for (float x : mine) ASSERT_EQ(x, frozen);
    for (float x : others) ASSERT_EQ(x, 2.0f);
    EXPECT_LT(frozen, 2.0f);
    EXPECT_EQ(Tweens::Manager().ActiveCount(), 0u);
  }
}

// Two tweens share x, and each also has a twin with the same settings that writes a float of its
// own. In each frame x must equal the twin of whichever tween wrote last: the younger while it
// runs, otherwise the older.
TEST_F(LaneTest, OfTwoTweensWritingOneValueTheYoungerWritesLast) {
  // Whichever path each one takes, and when a delayed older tween joins the running ones late.
  struct Case {
    const char* name;
    bool olderPlain;
    float olderDelay;
    bool youngerPlain;
    float youngerDelay;
  };
  const Case cases[] = {
      {"general, then plain", false, 0, true, 0},
      {"plain, then general", true, 0, false, 0},
      {"both plain", true, 0, true, 0},
      {"delayed older plain joins late", true, 0.25f, true, 0},
      {"delayed younger plain", true, 0, true, 0.25f},
      {"delayed older general", false, 0.25f, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto make = [](float* v, float end, float duration, bool plain, float delay) {
      Tween t = plain ? Tweens::To(v, end, duration) : General(v, end, duration);
      t.SetDelay(delay).From(0.0f);
    };
    float x = 0, olderAlone = 0, youngerAlone = 0;
    make(&x, 10, 1.0f, c.olderPlain, c.olderDelay);
    make(&x, 20, 0.5f, c.youngerPlain, c.youngerDelay);
    make(&olderAlone, 10, 1.0f, c.olderPlain, c.olderDelay);
    make(&youngerAlone, 20, 0.5f, c.youngerPlain, c.youngerDelay);
    // Delays become frames: 0.25 s is frame 15, on which the delayed tween first writes, and its
    // 0.5 s run lasts until frame 45.
    const int youngerFirst = static_cast<int>(std::lround(c.youngerDelay * 60));
    const int youngerLast = youngerFirst + 30;
    frame = 0;
    for (int f = 1; f <= 100; ++f) {
      Step();
      const bool youngerWrites = f >= youngerFirst && f <= youngerLast;
      const bool olderWrites = f >= std::lround(c.olderDelay * 60) && f <= std::lround(c.olderDelay * 60) + 60;
      // The younger is tested first because it wins wherever both write; the older shows through
      // only outside its span.
      if (youngerWrites) {
        ASSERT_NEAR(x, youngerAlone, 1e-5) << "frame " << f;
      } else if (olderWrites) {
        ASSERT_NEAR(x, olderAlone, 1e-5) << "frame " << f;
      }
    }
    EXPECT_EQ(x, 10.0f);  // the older one ends last
  }
}

// Each float has its own end value, k + 1, so a tween that wrote into another's float or took over
// another's clock would show up as a wrong value.
TEST_F(LaneTest, TweensComingAndGoingEveryFrameKeepTheirOwnValues) {
  // Slots are reused and the fast path is compacted while tweens start, get killed and end.
  constexpr int kN = 40;
  std::vector<float> v(kN, 0);
  std::vector<int> startedAt(kN, 0);
  auto start = [&](int k) {
    Tweens::Kill(k);
    Tweens::To(&v[k], static_cast<float>(k + 1), 0.5f).SetId(k).From(0.0f);
    // Tweens start between frames, so the next frame is their first step and the frames run are
    // frame - startedAt.
    startedAt[k] = frame;
  };
  for (int k = 0; k < kN; ++k) start(k);
  for (int f = 1; f <= 240; ++f) {
    Step();
    for (int k = 0; k < kN; ++k) {
      // 0.5 s is 30 frames. The cap covers tweens that have ended and must hold their end value
      // until they are started again.
      const float u = std::min(1.0f, static_cast<float>(frame - startedAt[k]) / 30.0f);
      ASSERT_NEAR(v[k], (k + 1) * EaseValue(kDefaultEase, u), 1e-4) << "float " << k << " frame " << f;
    }
    // The first condition comes round every 37 frames for a given k, usually after its 30-frame
    // run has ended. The second restarts every third float each 11 frames, in the middle of a run,
    // so both finished and running tweens get replaced.
    for (int k = 0; k < kN; ++k)
      if ((f + k) % 37 == 0 || (f % 11 == 0 && k % 3 == 0)) start(k);
  }
}

}  // namespace
}  // namespace av::testing
