// Kill, complete and restart by handle, target and id; destroyed targets; callbacks that change
// the set of tweens while it is being updated; one manager per scene.
#include <memory>
#include <string>
#include <vector>

#include "tests/tween/tween_fixture.h"

namespace av::testing {
namespace {

class ControlTest : public TweenTest {};

// Each row builds two fresh objects and two tweens, runs them halfway, applies one operation
// through one selector, then checks the matching tween against the row and the second tween for no
// change.
TEST_F(ControlTest, KillCompleteAndRestartByTargetAndById) {
  enum class Op { Kill, KillCompleting, Complete, Restart };
  enum class By { Target, IntId, StrId };
  struct Case {
    const char* name;
    Op op;
    By by;
    float expectA;      // value of the matching tween right after the operation
    bool activeAfter;   // the matching tween still runs
    int completes;      // its OnComplete calls
    int kills;          // its OnKill calls
  };
  // Kill leaves the value at 0.5 and calls only OnKill. Completing, directly or through Kill,
  // jumps to 1 and calls both callbacks. Restart returns to 0, calls neither and keeps the tween
  // running.
  const Case cases[] = {
      {"kill by target", Op::Kill, By::Target, 0.5f, false, 0, 1},
      {"kill by int id", Op::Kill, By::IntId, 0.5f, false, 0, 1},
      {"kill completing by string id", Op::KillCompleting, By::StrId, 1, false, 1, 1},
      {"complete by target", Op::Complete, By::Target, 1, false, 1, 1},
      {"complete by int id", Op::Complete, By::IntId, 1, false, 1, 1},
      {"restart by string id", Op::Restart, By::StrId, 0, true, 0, 0},
      {"restart by target", Op::Restart, By::Target, 0, true, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto& owner = scene.CreateObject("owner");
    auto& other = scene.CreateObject("other");
    float a = 0, b = 0;
    int completes = 0, kills = 0;
    // The tween carries a target, an int id and a string id together, so every selector in the
    // table has to find this same tween; a later SetId must not displace the earlier one of the
    // other kind.
    Tween ta = Tweens::To(&a, 1.0f, 1.0f)
                   .SetEase(Ease::Linear)
                   .SetTarget(owner)
                   .SetId(7)
                   .SetId("grow")
                   .OnComplete([&] { ++completes; })
                   .OnKill([&] { ++kills; });
    Tween tb = Tweens::To(&b, 1.0f, 1.0f).SetEase(Ease::Linear).SetTarget(other).SetId(8).SetId("other");
    // 30 frames are 0.5 s, so with linear ease both one-second tweens stand at 0.5, the value the
    // kill rows keep.
    Frames(30);
    int n = 0;
    switch (c.op) {
      case Op::Kill:
        n = c.by == By::Target ? Tweens::Kill(owner) : c.by == By::IntId ? Tweens::Kill(7) : Tweens::Kill("grow");
        break;
      case Op::KillCompleting:
        // The true argument finishes the tween before killing it, so OnComplete runs as well as
        // OnKill.
        n = c.by == By::Target ? Tweens::Kill(owner, true)
                               : c.by == By::IntId ? Tweens::Kill(7, true) : Tweens::Kill("grow", true);
        break;
      case Op::Complete:
        n = c.by == By::Target ? Tweens::Complete(owner) : c.by == By::IntId ? Tweens::Complete(7) : Tweens::Complete("grow");
        break;
      case Op::Restart:
        n = c.by == By::Target ? Tweens::Restart(owner) : c.by == By::IntId ? Tweens::Restart(7) : Tweens::Restart("grow");
        break;
    }
    // The operations return how many tweens they matched; 1 means the tween with the other target
    // and ids was not counted.
    EXPECT_EQ(n, 1);
    EXPECT_NEAR(a, c.expectA, 1e-5);
    EXPECT_EQ(ta.IsActive(), c.activeAfter);
    EXPECT_EQ(completes, c.completes);
    EXPECT_EQ(kills, c.kills);
    EXPECT_TRUE(tb.IsActive()) << "the other tween is untouched";
    EXPECT_NEAR(b, 0.5f, 1e-5);
    if (c.op == Op::Restart) {
      // A restarted tween needs its full 60 frames again: it is still short of 1 after 59 and
      // lands exactly on 1 with the next. Its OnComplete is kept across the restart.
      Frames(59);
      EXPECT_LT(a, 1);
      Frames(1);
      EXPECT_EQ(a, 1);
      EXPECT_EQ(completes, 1);
    }
    // The second tween is still running here and points at b, a local of this iteration, so it has
    // to go before the next row begins.
    Tweens::KillAll();
    scene.Clear();
  }
}

TEST_F(ControlTest, HandleOperations) {
  float v = 0;
  int completes = 0, kills = 0;
  Tween t = Tweens::To(&v, 4.0f, 1.0f).OnComplete([&] { ++completes; }).OnKill([&] { ++kills; });
  Frames(10);
  t.Kill();
  EXPECT_FALSE(t.IsActive());
  EXPECT_EQ(kills, 1);
  EXPECT_EQ(completes, 0);
  const float at = v;
  Frames(10);
  EXPECT_EQ(v, at);
  t.Complete();  // a dead handle does nothing
  EXPECT_EQ(v, at);

  float w = 0;
  Tween u = Tweens::To(&w, 4.0f, 1.0f).SetDelay(5).OnComplete([&] { ++completes; });
  u.Complete();  // completes at once, delay and all
  EXPECT_EQ(w, 4);
  EXPECT_EQ(completes, 1);
  EXPECT_FALSE(u.IsActive());

  // An endless tween completes at the end of its current loop.
  float e = 0;
  // Each loop takes 30 frames, so frame 40 is 10 frames into the way back from 1 to 0. The end of
  // that loop is therefore 0, not 1.
  Tween endless = Tweens::To(&e, 1.0f, 0.5f).SetLoops(-1, LoopType::Yoyo);
  Frames(40);  // second loop, going back
  endless.Complete();
  EXPECT_EQ(e, 0);
  EXPECT_FALSE(endless.IsActive());
}

TEST_F(ControlTest, RestartPutsBackTheStartValueAndTheDelay) {
  auto& t = NewTransform();
  t.setLocalPosition({0, 0, 0});
  // The first 30 frames are spent on the delay, which leaves 30 of the 60 below for movement.
  Tween path = Tweens::LocalMove(t, {10, 0, 0}, 1.0f).SetDelay(0.5f).SetId("loop");
  Frames(60);
  EXPECT_GT(t.localPosition().x, 0);
  // The start position is back as soon as Restart returns, before another frame runs.
  EXPECT_EQ(Tweens::Restart("loop"), 1);
  EXPECT_EQ(t.localPosition(), Vec3(0, 0, 0));
  Frames(30);
  EXPECT_EQ(t.localPosition(), Vec3(0, 0, 0)) << "waits out its delay again";
  Tweens::Kill("loop");
  Frames(60);
  EXPECT_EQ(t.localPosition(), Vec3(0, 0, 0));
}

TEST_F(ControlTest, DestroyedTargetsEndQuietly) {
  struct Case {
    const char* name;
    bool destroyBeforeStart;
  };
  for (const Case c : {Case{"while running", false}, Case{"during the delay", true}}) {
    SCOPED_TRACE(c.name);
    auto& obj = scene.CreateObject("piece");
    auto& tr = obj.transform();
    int callbacks = 0;
    Tweens::LocalMove(tr, {5, 0, 0}, 1.0f)
        .SetDelay(c.destroyBeforeStart ? 0.5f : 0.0f)
        .OnStart([&] { ++callbacks; })
        .OnUpdate([&] { ++callbacks; })
        .OnComplete([&] { ++callbacks; })
        .OnKill([&] { ++callbacks; });
    // A plain float has no scene object whose destruction could end its tween; the token does that
    // job once alive is cleared.
    Life token = MakeLife();
    float value = 0;
    Tweens::To(&value, 1.0f, 1.0f, token).OnComplete([&] { ++callbacks; });
    Frames(10);
    const int before = callbacks;
    scene.Destroy(&obj);
    token->alive = false;
    const float frozen = value;
    // 120 frames are 2 s, longer than the delay and duration together (1.5 s), so a surviving
    // tween would have moved or called back by now. OnKill is counted too: this ending does not
    // raise it.
    Frames(120);
    EXPECT_EQ(callbacks, before);
    EXPECT_EQ(value, frozen);
    EXPECT_EQ(Tweens::Manager().ActiveCount(), 0u);
  }
}

TEST_F(ControlTest, ASequenceWhoseTargetDiesEndsQuietlyAndEntriesOfDeadObjectsStopWriting) {
  auto& a = scene.CreateObject("a");
  auto& b = scene.CreateObject("b");
  int done = 0;
  Sequence s = Tweens::NewSequence();
  // Join starts b's move together with a's, so the sequence lasts 0.5 s: the 10 frames before the
  // destruction and the 20 after it complete it exactly.
  s.Append(Tweens::LocalMove(a.transform(), {1, 0, 0}, 0.5f)).Join(Tweens::LocalMove(b.transform(), {1, 0, 0}, 0.5f));
  s.OnComplete([&] { ++done; });
  Frames(10);
  scene.Destroy(&a);  // one entry's object goes: the sequence goes on without it
  Frames(20);
  EXPECT_EQ(done, 1);
  EXPECT_EQ(b.transform().localPosition(), Vec3(1, 0, 0));

  auto& c = scene.CreateObject("c");
  Sequence s2 = Tweens::NewSequence();
  // Here the sequence itself is tied to c, so destroying c ends all of it without OnComplete, and
  // done keeps the 1 from the first sequence.
  s2.Append(Tweens::LocalMove(c.transform(), {1, 0, 0}, 0.5f)).SetTarget(c).OnComplete([&] { ++done; });
  Frames(5);
  scene.Destroy(&c);
  Frames(30);
  EXPECT_EQ(done, 1);
  EXPECT_FALSE(s2.IsActive());
}

TEST_F(ControlTest, CallbacksMayKillAndCreateTweens) {
  float a = 0, b = 0, c = 0, made = 0;
  std::vector<Tween> spawned;
  Tween tb = Tweens::To(&b, 1.0f, 1.0f).SetId("b");
  Tween tc;
  // a kills b, kills itself, and starts new tweens (enough to grow the pool) on its 10th update
  int updates = 0;
  // ta is captured by reference because it is assigned only after the lambda is built; the
  // callback first uses it on the tenth update.
  Tween ta = Tweens::To(&a, 1.0f, 1.0f).OnUpdate([&] {
    if (++updates != 10) return;
    Tweens::Kill("b");
    for (int i = 0; i < 200; ++i) spawned.push_back(Tweens::To(&made, 1.0f, 0.5f));
    tc = Tweens::To(&c, 1.0f, 0.5f).OnComplete([&] { Tweens::To(&c, 0.0f, 0.5f); });
    ta.Kill();
  });
  Frames(10);
  EXPECT_FALSE(ta.IsActive());
  EXPECT_FALSE(tb.IsActive());
  const float bAt = b;
  // c can be exactly 1 after these 30 frames only if a tween made during an update takes its first
  // step in the following frame. With a step in frame 10 it would finish in frame 39, and the
  // return tween would already have pulled c below 1.
  Frames(30);
  EXPECT_EQ(b, bAt);
  EXPECT_EQ(c, 1);  // created in frame 10, ends 0.5 s later
  EXPECT_EQ(made, 1);
  Frames(30);
  EXPECT_EQ(c, 0);  // the tween its completion created ran the next 0.5 s
  EXPECT_EQ(Tweens::Manager().ActiveCount(), 0u);
}

TEST_F(ControlTest, CallbackKillingAllTweensDuringTheUpdate) {
  std::vector<float> v(5, 0);
  int kills = 0;
  for (auto& x : v) Tweens::To(&x, 1.0f, 1.0f).OnKill([&] { ++kills; });
  Tweens::To(&v[0], 2.0f, 0.1f).OnComplete([] { Tweens::KillAll(); });
  // The 0.1 s tween completes on the sixth frame and kills the other five in the middle of the
  // update; each must report its kill once.
  Frames(6);
  EXPECT_EQ(kills, 5);
  EXPECT_EQ(Tweens::Manager().ActiveCount(), 0u);
  EXPECT_EQ(Tweens::Count(std::string("nothing")), 0);
}

TEST_F(ControlTest, EachSceneHasItsOwnManager) {
  TweenManager& first = Tweens::Manager();
  EXPECT_EQ(scene.GetSystem<TweenManager>(), &first);
  float v = 0;
  {
    Scene inner;
    // Creating a scene makes its manager the current one, so the tweens below belong to inner
    // until the block ends.
    TweenManager& second = Tweens::Manager();
    EXPECT_NE(&second, &first);
    Tweens::To(&v, 1.0f, 0.5f);
    // One second is twice the tween's duration, so a shared manager would have finished it here.
    scene.Frame(1);  // the outer scene does not drive the inner scene's tweens
    EXPECT_EQ(v, 0);
    for (int i = 0; i < 30; ++i) inner.Frame(kFrame);
    EXPECT_EQ(v, 1);
    Tweens::To(&v, 5.0f, 0.5f);  // dies with the inner scene
  }
  // Destroying the inner scene makes the outer manager current again, and the unfinished tween
  // towards 5 no longer writes to v.
  EXPECT_EQ(&Tweens::Manager(), &first);
  Frames(60);
  EXPECT_EQ(v, 1);
  // A scene made after another was destroyed gets a fresh manager, even at the same address.
  for (int i = 0; i < 3; ++i) {
    auto s = std::make_unique<Scene>();
    float w = 0;
    Tweens::To(&w, 1.0f, 0.25f);
    for (int f = 0; f < 15; ++f) s->Frame(kFrame);
    EXPECT_EQ(w, 1);
  }
}

TEST_F(ControlTest, HandlesOutliveTheirManager) {
  Tween t;
  {
    Scene s;
    float v = 0;
    t = Tweens::To(&v, 1.0f, 1.0f);
    EXPECT_TRUE(t.IsActive());
  }
  // With the manager gone, the handle reports itself inactive and at 0 percent, and Kill and
  // SetEase have no effect.
  EXPECT_FALSE(t.IsActive());
  t.Kill();
  t.SetEase(Ease::InBack);
  EXPECT_EQ(t.ElapsedPercentage(), 0);
}

}  // namespace
}  // namespace av::testing
