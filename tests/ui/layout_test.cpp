/*
 * Checks the arithmetic behind screen layout as plain functions, without a scene or a canvas.
 * Tables of inputs and hand-computed results cover child rectangles, safe area anchors, canvas
 * scale and counter text. Coordinates have y pointing up, so a rectangle's min is its bottom left
 * corner.
 */
#include <gtest/gtest.h>

#include "platform/ui/ui.h"

namespace av {
namespace {

TEST(AnchoredRect, PlacesChildrenByAnchorsPivotAndOffsets) {
  // Size is the anchor span times the parent size plus sizeDelta, and pos shifts the pivot from
  // its place within the anchors. For the top-left row the pivot is at (-360 + 20, 640 - 30) =
  // (-340, 610), and the 200 x 80 box hangs right and down from it. When stretched, a sizeDelta of
  // -40 leaves a margin of 20 on either side.
  const UiRect parent{{-360, -640}, {360, 640}};  // 720 x 1280 centred
  struct Case {
    const char* what;
    Vec2 amin, amax, pivot, sizeDelta, pos;
    UiRect expected;
  } cases[] = {
      {"centred box", {0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, 0.5f}, {100, 50}, {0, 0}, {{-50, -25}, {50, 25}}},
      {"centred box moved", {0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, 0.5f}, {100, 50}, {10, -20}, {{-40, -45}, {60, 5}}},
      {"top-left corner, pivot top-left", {0, 1}, {0, 1}, {0, 1}, {200, 80}, {20, -30},
       {{-340, 530}, {-140, 610}}},
      {"bottom-right, pivot centre", {1, 0}, {1, 0}, {0.5f, 0.5f}, {100, 100}, {-60, 60}, {{250, -630}, {350, -530}}},
      {"stretch all", {0, 0}, {1, 1}, {0.5f, 0.5f}, {0, 0}, {0, 0}, {{-360, -640}, {360, 640}}},
      {"stretch with margins", {0, 0}, {1, 1}, {0.5f, 0.5f}, {-40, -100}, {0, 0}, {{-340, -590}, {340, 590}}},
      {"stretch width, top strip", {0, 1}, {1, 1}, {0.5f, 1}, {0, 150}, {0, 0}, {{-360, 640 - 150}, {360, 640}}},
      {"stretch, pivot offset moves", {0, 0}, {1, 0.5f}, {0, 0}, {0, 0}, {5, 5}, {{-355, -635}, {365, 5}}},
  };
  for (const auto& c : cases) {
    UiRect r = AnchoredRect(parent, c.amin, c.amax, c.pivot, c.sizeDelta, c.pos);
    EXPECT_NEAR(r.min.x, c.expected.min.x, 1e-3f) << c.what;
    EXPECT_NEAR(r.min.y, c.expected.min.y, 1e-3f) << c.what;
    EXPECT_NEAR(r.max.x, c.expected.max.x, 1e-3f) << c.what;
    EXPECT_NEAR(r.max.y, c.expected.max.y, 1e-3f) << c.what;
  }
}

TEST(SafeAreaAnchors, NotchedPhoneExample) {
  Vec2 mn, mx;
  // The area is given as x, y, width and height in pixels. The lower anchor is 100 / 2340 and the
  // upper one (100 + 2100) / 2340.
  SafeAreaAnchors({0, 100, 1080, 2100}, {1080, 2340}, mn, mx);
  EXPECT_FLOAT_EQ(mn.x, 0);
  EXPECT_NEAR(mn.y, 0.042735f, 1e-5f);
  EXPECT_FLOAT_EQ(mx.x, 1);
  EXPECT_NEAR(mx.y, 0.940171f, 1e-5f);

  // Insets at the sides only: the right anchor is (40 + 1000) / 1080, while the vertical anchors
  // stay at 0 and 1.
  SafeAreaAnchors({40, 0, 1000, 1920}, {1080, 1920}, mn, mx);
  EXPECT_NEAR(mn.x, 40.0f / 1080, 1e-6f);
  EXPECT_NEAR(mx.x, 1040.0f / 1080, 1e-6f);
  EXPECT_FLOAT_EQ(mn.y, 0);
  EXPECT_FLOAT_EQ(mx.y, 1);

  // A degenerate canvas leaves the child full size instead of dividing by zero.
  SafeAreaAnchors({0, 0, 10, 10}, {0, 0}, mn, mx);
  EXPECT_EQ(mn, Vec2(0, 0));
  EXPECT_EQ(mx, Vec2(1, 1));
}

TEST(CanvasScaleFactor, MatchesWidthHeightOrBlend) {
  struct Case {
    Vec2 screen;
    float match, expected;
  } cases[] = {
      {{720, 1280}, 0, 1},       {{1080, 1920}, 0, 1.5f},  {{1080, 2340}, 0, 1.5f},
      {{1080, 2340}, 1, 2340.0f / 1280}, {{1440, 1280}, 0.5f, std::sqrt(2.0f)},  // 2x wide, 1x tall
      {{360, 640}, 1, 0.5f},     {{0, 0}, 0, 1},
  };
  // Match 0 follows the width and 1 the height, against a 720 x 1280 reference. In between the
  // ratios blend by powers, so 2x and 1x at 0.5 give sqrt(2), not 1.5. An empty screen falls back
  // to 1.
  for (const auto& c : cases)
    EXPECT_NEAR(CanvasScaleFactor(c.screen, {720, 1280}, c.match), c.expected, 1e-4f)
        << c.screen.x << "x" << c.screen.y << " match " << c.match;
}

TEST(FormatCounter, WithAndWithoutSeparators) {
  struct Case {
    long long v;
    bool sep;
    const char* text;
  } cases[] = {
      {0, true, "0"},           {7, true, "7"},           {999, true, "999"},
      {1000, true, "1,000"},    {12345, true, "12,345"},  {1234567, true, "1,234,567"},
      {100000, true, "100,000"}, {1234567, false, "1234567"}, {-1234, true, "-1,234"},
      {-5, false, "-5"},        {LLONG_MIN, true, "-9,223,372,036,854,775,808"},
  };
  // LLONG_MIN has no positive counterpart in the type, so it catches formatting that negates
  // first.
  for (const auto& c : cases) EXPECT_EQ(FormatCounter(c.v, c.sep), c.text) << c.v;
}

}  // namespace
}  // namespace av
