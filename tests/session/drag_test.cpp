// The drag geometry: heading from the offset, the trailing anchor, the kept heading.
#include <gtest/gtest.h>

#include <vector>

#include "character/char_movement.h"

namespace av {
namespace {

constexpr float kR = 324;  // 30 % of a 1080-pixel-wide screen

struct DragCase {
  const char* label;
  Vec2 press;
  std::vector<Vec2> moves;  // held positions, one reading each
  float startHeading;
  float heading;        // after the last reading
  Vec2 anchor;          // after the last reading
};

TEST(DragState, HeadingAndAnchorAfterAReadingSequence) {
  const std::vector<DragCase> cases = {
      {"tap without movement keeps the old heading", {500, 500}, {{500, 500}}, 123, 123, {500, 500}},
      {"exactly horizontal drag keeps the old heading", {500, 500}, {{600, 500}}, 10, 10, {500, 500}},
      {"exactly vertical drag keeps the old heading", {500, 500}, {{500, 420}}, 77, 77, {500, 500}},
      {"up and slightly right faces almost +z", {500, 500}, {{501, 600}}, 200, 0.573f, {500, 500}},
      {"right and slightly up faces almost +x", {500, 500}, {{600, 501}}, 0, 89.43f, {500, 500}},
      {"down-left diagonal", {500, 500}, {{400, 400}}, 0, 225, {500, 500}},
      {"up-left diagonal wraps to 315", {500, 500}, {{450, 550}}, 0, 315, {500, 500}},
      // 162 px is exactly half the radius: the anchor stays.
      {"half the radius does not move the anchor", {500, 500}, {{662, 500.0001f}}, 0, 90, {500, 500}},
      // 200 px right, 1 px up: c = (0.617, 0.0031); the anchor ends a quarter of c * R behind.
      {"beyond half the radius the anchor trails", {500, 500}, {{700, 501}}, 0, 89.71f, {700 - 50, 501 - 0.25f}},
      // 1000 px right: clamped to c = 1, the anchor is R/4 = 81 px behind.
      {"far drag clamps the offset", {500, 500}, {{1500, 510}}, 0, 88.23f, {1500 - 81, 507.5f}},
      // Reversing: after trailing right, a move left of the anchor turns round at once.
      {"reversing turns at once", {500, 500}, {{900, 501}, {800, 500.5f}}, 0, 269.25f, {819, 500.75f}},
  };
  for (const DragCase& c : cases) {
    SCOPED_TRACE(c.label);
    DragState d;
    d.rotation = c.startHeading;
    EXPECT_TRUE(d.Advance({true, true, c.press}, kR));
    for (const Vec2& m : c.moves) EXPECT_TRUE(d.Advance({false, true, m}, kR));
    EXPECT_NEAR(d.rotation, c.heading, 0.05f);
    EXPECT_NEAR(d.touchStartPosition.x, c.anchor.x, 0.6f);
    EXPECT_NEAR(d.touchStartPosition.y, c.anchor.y, 0.1f);
    EXPECT_EQ(d.touchPosition.x, c.moves.back().x);
  }
}

TEST(DragState, ReleasedPointerReturnsFalseAndKeepsAnchorAndPosition) {
  DragState d;
  d.Advance({true, true, {100, 100}}, kR);
  d.Advance({false, true, {150, 180}}, kR);
  const DragState before = d;
  EXPECT_FALSE(d.Advance({false, false, {400, 400}}, kR));
  EXPECT_EQ(d.touchStartPosition.x, before.touchStartPosition.x);
  EXPECT_EQ(d.touchPosition.y, before.touchPosition.y);
  EXPECT_EQ(d.rotation, before.rotation);
}

TEST(DragState, StartsFromTheUntouchedDefaults) {
  DragState d;
  EXPECT_EQ(d.touchStartPosition.x, -1);
  EXPECT_EQ(d.touchPosition.y, -1);
  EXPECT_FALSE(d.Advance({false, false, {10, 10}}, kR));
  EXPECT_EQ(d.touchStartPosition.x, -1);
}

}  // namespace
}  // namespace av
