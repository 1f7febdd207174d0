// What each kind of tween writes.
#include <cmath>
#include <string>
#include <vector>

#include "tests/tween/tween_fixture.h"

namespace av::testing {
namespace {

// Runs tweens against a scene and compares what they have written, partway and at the end, with
// values worked out by hand. Time moves only through Frames, in steps of 1/60 s, so 15 frames are
// 0.25 s, the midpoint of a 0.5 s tween. Where a midpoint is checked the ease is set to linear, so
// that half the time means half the way. Getters, setters and update callbacks work on test locals
// by reference, so a tween has to finish or be killed before those locals go away. The number
// formatting test at the end needs no scene.
class KindsTest : public TweenTest {};

void ExpectNear(const Vec3& a, const Vec3& b, float tol = 1e-4f) {
  EXPECT_NEAR(a.x, b.x, tol);
  EXPECT_NEAR(a.y, b.y, tol);
  EXPECT_NEAR(a.z, b.z, tol);
}

// The cases share one child and run in order, so each starts where the one before it ended. That
// is why "local x" expects y 2 and z 1: they are left over from the local move to (3, 2, 1).
// Reordering the rows changes the expected values.
TEST_F(KindsTest, MovesScalesAndSingleAxes) {
  auto& parent = NewTransform("parent");
  // The offset and scaled parent makes world and local space differ. The child at local (1, 1, 1)
  // sits at world (12, 2, 2), so a world move that wrote local values would miss its target.
  parent.setLocalPosition({10, 0, 0});
  parent.setLocalScale(Vec3(2));
  auto& t = parent.gameObject().scene().CreateObject("child", &parent).transform();
  t.setLocalPosition({1, 1, 1});
  struct Case {
    const char* name;
    std::function<Tween()> make;
    std::function<Vec3()> read;
    Vec3 expected;
  };
  const Case cases[] = {
      {"world move", [&] { return Tweens::Move(t, {0, 4, 0}, 0.5f); }, [&] { return t.position(); }, {0, 4, 0}},
      {"local move", [&] { return Tweens::LocalMove(t, {3, 2, 1}, 0.5f); }, [&] { return t.localPosition(); },
       {3, 2, 1}},
      {"local x", [&] { return Tweens::LocalMoveX(t, -2, 0.5f); }, [&] { return t.localPosition(); }, {-2, 2, 1}},
      {"local y", [&] { return Tweens::LocalMoveY(t, 7, 0.5f); }, [&] { return t.localPosition(); }, {-2, 7, 1}},
      {"local z", [&] { return Tweens::LocalMoveZ(t, 9, 0.5f); }, [&] { return t.localPosition(); }, {-2, 7, 9}},
      {"uniform scale", [&] { return Tweens::Scale(t, 3.0f, 0.5f); }, [&] { return t.localScale(); }, {3, 3, 3}},
      {"vector scale", [&] { return Tweens::Scale(t, Vec3{1, 2, 3}, 0.5f); }, [&] { return t.localScale(); },
       {1, 2, 3}},
      {"height scale", [&] { return Tweens::ScaleY(t, 0.01f, 0.5f); }, [&] { return t.localScale(); },
       {1, 0.01f, 3}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The start has to be read before the tween is made and stepped, because the midpoint is
    // computed from it.
    const Vec3 start = c.read();
    c.make().SetEase(Ease::Linear);
    Frames(15);
    // Halfway is the mean of start and target: the world move goes from (12, 2, 2) to (0, 4, 0)
    // and passes (6, 3, 1). Single-axis tweens are covered by the same formula, since the other
    // axes have equal start and expected values and must not move.
    ExpectNear(c.read(), (start + c.expected) * 0.5f);
    Frames(15);
    ExpectNear(c.read(), c.expected);
  }
}

TEST_F(KindsTest, JumpArcsAndLands) {
  auto& t = NewTransform();
  t.setPosition({0, 1, 0});
  float peak = 0;
  int ups = 0;
  float last = 1;
  bool rising = false;
  // Two arcs of height 2 share the 1 s, so each lasts 30 frames. The callback counts changes from
  // not rising to rising, which gives one count per arc however many frames the climb takes.
  Tweens::Jump(t, {4, 1, 0}, 2.0f, 2, 1.0f).SetEase(Ease::Linear).OnUpdate([&] {
    const float y = t.position().y;
    peak = std::max(peak, y);
    if (y > last && !rising) ++ups;
    rising = y > last;
    last = y;
  });
  Frames(15);  // a quarter: the top of the first arc
  ExpectNear(t.position(), {1, 3, 0}, 1e-3f);
  Frames(15);  // half: touching down between the two arcs
  ExpectNear(t.position(), {2, 1, 0}, 1e-3f);
  Frames(30);
  ExpectNear(t.position(), {4, 1, 0}, 1e-6f);
  EXPECT_NEAR(peak, 3, 1e-3);
  EXPECT_EQ(ups, 2);

  auto& child = scene.CreateObject("c", &t).transform();
  // The target is in the parent's space, so the parent standing at (4, 1, 0) must not show in the
  // result. At half time z is 1 of 2 and the single arc is at its full height of 1.
  Tweens::LocalJump(child, {0, 0, 2}, 1.0f, 1, 0.5f).SetEase(Ease::Linear);
  Frames(15);
  ExpectNear(child.localPosition(), {0, 1, 1}, 1e-3f);
}

TEST_F(KindsTest, LocalPathRunsThroughItsPointsAtEvenSpeed) {
  auto& t = NewTransform();
  t.setLocalPosition({0, 0, 0});
  const std::vector<Vec3> points = {{1, 0, 0}, {2, 0, 0}, {3, 0, 0}, {4, 0, 0}};
  // The path begins at the current position, not at the first listed point. From 0 through 1, 2, 3
  // and 4 it is 4 units long, so a quarter of the time covers one unit.
  Tweens::LocalPath(t, points, 1.0f, 10).SetEase(Ease::Linear);
  Frames(15);
  ExpectNear(t.localPosition(), {1, 0, 0}, 1e-3f);  // collinear, evenly spaced: a quarter is the first point
  Frames(45);
  ExpectNear(t.localPosition(), {4, 0, 0}, 1e-6f);

  // A curved loop passes through every point it was given.
  auto& f = NewTransform("finger");
  f.setLocalPosition({-10, 5, 0});
  const std::vector<Vec3> loop = {{-50, -40, 0}, {-10, -90, 0}, {140, 5, 0}, {185, -40, 0}, {140, -90, 0}};
  std::vector<Vec3> seen;
  // Positions are collected frame by frame because the moments at which the curve meets the inner
  // points are not known in advance.
  Tweens::LocalPath(f, loop, 2.0f, 10).SetEase(Ease::Linear).OnUpdate([&] { seen.push_back(f.localPosition()); });
  Frames(120);
  for (const auto& p : loop) {
    float best = 1e9f;
    for (const auto& s : seen) best = std::min(best, glm::length(s - p));
    // The straight legs add up to about 433 units over 120 frames, or 3.6 per frame. A sample can
    // therefore fall a little before or after a point, and the limit of 6 leaves room for the
    // curve being longer than its chords.
    EXPECT_LT(best, 6.0f) << p.x << "," << p.y;  // within one frame's travel
  }
  ExpectNear(f.localPosition(), loop.back(), 1e-4f);
}

TEST_F(KindsTest, RotationsTakeTheShortestWay) {
  auto& t = NewTransform();
  t.setRotation(Euler(0, 350, 0));
  // From 350 to 10 degrees the short way is 20 degrees, so the midpoint is 0. Interpolating the
  // raw angles would give 180 there.
  Tweens::Rotate(t, Vec3{0, 10, 0}, 0.5f).SetEase(Ease::Linear);
  Frames(15);
  EXPECT_NEAR(Angle(t.rotation(), Euler(0, 0, 0)), 0, 0.05f);  // through 0, not back round 180
  Frames(15);
  EXPECT_NEAR(Angle(t.rotation(), Euler(0, 10, 0)), 0, 0.01f);

  auto& parent = NewTransform("p");
  parent.setRotation(Euler(0, 90, 0));
  auto& child = scene.CreateObject("c", &parent).transform();
  // The child starts without a local rotation, so a relative turn of 40 ends at local 40. The
  // parent's 90 degree yaw must not leak in. Only the end is checked, so the ease does not matter.
  Tweens::LocalRotate(child, Vec3{0, 0, 40}, 0.5f).SetRelative();
  Frames(30);
  EXPECT_NEAR(Angle(child.localRotation(), Euler(0, 0, 40)), 0, 0.01f);
}

TEST_F(KindsTest, ShakesStayWithinStrengthAndEndWhereTheyStarted) {
  struct Case {
    const char* name;
    bool rotation;
    bool fadeOut;
    bool snapping;
    float strength;
  };
  const Case cases[] = {
      {"position fading", false, true, false, 0.5f},
      {"position snapping", false, false, true, 3.0f},
      {"rotation", true, true, false, 20.0f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new object per case keeps one shake's result from becoming the next one's start.
    auto& t = NewTransform();
    t.setLocalPosition({1, 2, 3});
    t.setLocalRotation(Euler(0, 30, 0));
    const Quat r0 = t.localRotation();
    float maxOff = 0;
    bool moved = false, offGrid = false;
    Tween s = c.rotation ? Tweens::ShakeRotation(t, 1.0f, c.strength, 10, 90, c.fadeOut)
                         : Tweens::ShakePosition(t, 1.0f, c.strength, 10, 90, c.snapping, c.fadeOut);
    // The callback holds references to this iteration's locals, so the shake must be over before
    // the iteration ends. The 60 frames below cover its full 1 s.
    s.OnUpdate([&] {
      const float off = c.rotation ? Angle(t.localRotation(), r0) : glm::length(t.localPosition() - Vec3{1, 2, 3});
      maxOff = std::max(maxOff, off);
      moved |= off > 1e-3f;
      // Snapping applies to the offset from the start, not to the position itself, so the start is
      // subtracted before looking for whole numbers.
      if (c.snapping) {
        const Vec3 d = t.localPosition() - Vec3{1, 2, 3};
        offGrid |= std::abs(d.x - std::round(d.x)) > 1e-4f || std::abs(d.y - std::round(d.y)) > 1e-4f;
      }
    });
    Frames(60);
    EXPECT_TRUE(moved);
    EXPECT_FALSE(offGrid);
    // Per-axis strength: the offset vector stays within strength * sqrt(3).
    EXPECT_LE(maxOff, c.strength * 1.7321f + (c.snapping ? 1.0f : 0.0f) + 1e-3f);
    // Position and rotation are both checked for both kinds of shake, so a shake that disturbs the
    // other property fails too.
    ExpectNear(t.localPosition(), {1, 2, 3}, 1e-5f);
    EXPECT_NEAR(Angle(t.localRotation(), r0), 0, 0.01f);
    EXPECT_FALSE(s.IsActive());
  }
}

TEST_F(KindsTest, ColourFadeAndGenericSetters) {
  Color col{1, 0, 0, 1};
  auto get = [&] { return col; };
  auto set = [&](Color c) { col = c; };
  auto& widget = scene.CreateObject("widget");
  // The widget's life ties this tween to an object although it only writes a local colour. That
  // link is what lets Kill find it by widget below.
  Tweens::ColorTo(get, set, Color{0, 0, 1, 0.5f}, 0.5f, widget.life()).SetEase(Ease::Linear);
  Frames(15);
  EXPECT_NEAR(col.r, 0.5f, 1e-4);
  EXPECT_NEAR(col.b, 0.5f, 1e-4);
  EXPECT_NEAR(col.a, 0.75f, 1e-4);
  // The tween is only half done here. Left running, it would go on writing to col and spoil the
  // fade check that follows.
  EXPECT_EQ(Tweens::Kill(widget), 1);

  // A fade changes only the alpha, and keeps colour changes made by others meanwhile.
  col = Color{0.2f, 0.3f, 0.4f, 1};
  Tweens::FadeTo(get, set, 0.0f, 0.5f).SetEase(Ease::Linear);
  Frames(15);
  // Changed between two frames of the fade. The 0.9 survives only if the fade reads the current
  // colour on its updates instead of writing back the one it started with.
  col.r = 0.9f;
  Frames(15);
  EXPECT_EQ(col, (Color{0.9f, 0.3f, 0.4f, 0}));

  Vec2 v2{0, 0};
  Tweens::To([&] { return v2; }, [&](Vec2 v) { v2 = v; }, Vec2{2, 4}, 0.5f);
  Quat q = QuatIdentity();
  Tweens::To([&] { return q; }, [&](Quat v) { q = v; }, Euler(0, 90, 0), 0.5f);
  Vec3 v3{1, 1, 1};
  Tweens::To([&] { return v3; }, [&](Vec3 v) { v3 = v; }, Vec3{0, 0, 0}, 0.5f).From(Vec3{5, 5, 5});
  // No frame has run since From, so the start value must have been written at once.
  EXPECT_EQ(v3, Vec3(5, 5, 5));
  Frames(30);
  EXPECT_EQ(v2, Vec2(2, 4));
  EXPECT_NEAR(Angle(q, Euler(0, 90, 0)), 0, 0.01f);
  EXPECT_EQ(v3, Vec3(0, 0, 0));
}

TEST_F(KindsTest, CountersCallTheSetterWithWholeNumbers) {
  std::vector<int> shown;
  Tweens::Counter(0, 1250, 0.75f, [&](int v) { shown.push_back(v); }).SetDelay(0.75f);
  // The delay of 0.75 s is 45 frames, so after 44 the setter must not have been called. The next
  // 46 bring the total to 90 frames, or 1.5 s, which is delay plus duration.
  Frames(44);
  EXPECT_TRUE(shown.empty());
  Frames(46);
  ASSERT_FALSE(shown.empty());
  EXPECT_EQ(shown.front(), 0);
  EXPECT_EQ(shown.back(), 1250);
  for (std::size_t i = 1; i < shown.size(); ++i) EXPECT_GE(shown[i], shown[i - 1]);

  std::vector<int> down;
  Tweens::Counter(10, 4, 0.1f, [&](int v) { down.push_back(v); }).From(20);
  // From replaces the start of 10 and calls the setter immediately. The first value being 20 also
  // shows that creating the counter did not report 10.
  EXPECT_EQ(down.front(), 20);
  Frames(6);
  EXPECT_EQ(down.back(), 4);
}

TEST(FormatInt, WithAndWithoutThousandsSeparators) {
  struct Case {
    long long v;
    bool sep;
    const char* text;
  };
  // The last row is written as a subtraction because its magnitude does not fit in a long long.
  // For the same reason a formatter cannot simply negate the value. 100000 checks that a full
  // leading group gets no comma in front.
  const Case cases[] = {
      {0, true, "0"},           {999, true, "999"},         {1000, true, "1,000"},
      {1234567, true, "1,234,567"}, {1234567, false, "1234567"}, {-1500, true, "-1,500"},
      {100000, true, "100,000"}, {-9223372036854775807LL - 1, true, "-9,223,372,036,854,775,808"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatInt(c.v, c.sep), c.text) << c.v;
}

}  // namespace
}  // namespace av::testing
