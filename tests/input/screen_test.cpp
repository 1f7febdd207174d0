/*
 * Checks the static screen state (size, safe area and dpi) and the two parsers that read a size
 * and a rectangle from text. The fixture resets the state before and after its tests, because a
 * value set through the static calls would otherwise reach the next test. The parser tests go
 * without the fixture, since they only compare a returned optional with the expected one. The
 * tables of cases print their input when a comparison fails.
 */
#include "platform/input/screen.h"

#include <gtest/gtest.h>

namespace av {
namespace {

class ScreenTest : public ::testing::Test {
 protected:
  void SetUp() override { Screen::Reset(); }
  void TearDown() override { Screen::Reset(); }
};

TEST_F(ScreenTest, OrientationFollowsTheSize) {
  struct Case {
    int w, h;
    ScreenOrientation expected;
  };
  // A square counts as portrait, so landscape starts one pixel later: 1000x1000 is portrait,
  // 1001x1000 is not.
  const Case cases[] = {
      {1080, 1920, ScreenOrientation::Portrait},
      {1000, 1000, ScreenOrientation::Portrait},
      {1920, 1080, ScreenOrientation::LandscapeLeft},
      {1001, 1000, ScreenOrientation::LandscapeLeft},
  };
  for (auto& c : cases) {
    Screen::SetSize(c.w, c.h);
    EXPECT_EQ(Screen::width(), c.w);
    EXPECT_EQ(Screen::height(), c.h);
    EXPECT_EQ(Screen::orientation(), c.expected) << c.w << "x" << c.h;
  }
  // Zero and negative sizes are both raised to 1, so neither side of the screen can be empty.
  Screen::SetSize(0, -5);
  EXPECT_EQ(Screen::width(), 1);
  EXPECT_EQ(Screen::height(), 1);
}

TEST_F(ScreenTest, SafeAreaIsTheWholeScreenUntilSetAndStaysOnScreen) {
  Screen::SetSize(1080, 2340);
  EXPECT_EQ(Screen::safeArea(), (ScreenRect{0, 0, 1080, 2340}));
  Screen::SetSize(720, 1280);
  EXPECT_EQ(Screen::safeArea(), (ScreenRect{0, 0, 720, 1280})) << "the default follows the size";

  Screen::SetSize(1080, 2340);
  Screen::SetSafeArea({0, 100, 1080, 2100});
  EXPECT_EQ(Screen::safeArea(), (ScreenRect{0, 100, 1080, 2100}));

  struct Case {
    ScreenRect set, expected;
  };
  // Each edge is cut to the screen. From -50 a width of 1200 reaches 1150, which leaves 0 to 1080;
  // an area wholly outside collapses to zero size at the corner, and a negative width becomes 0.
  const Case clipped[] = {
      {{-50, 100, 1200, 2100}, {0, 100, 1080, 2100}},
      {{0, 2000, 1080, 1000}, {0, 2000, 1080, 340}},
      {{2000, 3000, 10, 10}, {1080, 2340, 0, 0}},
      {{10, 10, -5, 20}, {10, 10, 0, 20}},
  };
  for (auto& c : clipped) {
    Screen::SetSafeArea(c.set);
    EXPECT_EQ(Screen::safeArea(), c.expected) << c.set.x << "," << c.set.y;
  }

  // The area ends at 100 + 2100 = 2200, so a screen 1920 high leaves 1820 of it.
  Screen::SetSafeArea({0, 100, 1080, 2100});
  Screen::SetSize(1080, 1920);
  EXPECT_EQ(Screen::safeArea(), (ScreenRect{0, 100, 1080, 1820})) << "a set area is kept, clipped";
  Screen::ClearSafeArea();
  EXPECT_EQ(Screen::safeArea(), (ScreenRect{0, 0, 1080, 1920}));
}

TEST_F(ScreenTest, DpiAndDefaults) {
  EXPECT_EQ(Screen::width(), Screen::kDefaultWidth);
  EXPECT_EQ(Screen::height(), Screen::kDefaultHeight);
  EXPECT_EQ(Screen::dpi(), Screen::kDefaultDpi);
  Screen::SetDpi(401);
  EXPECT_EQ(Screen::dpi(), 401);
  Screen::SetDpi(0);
  EXPECT_EQ(Screen::dpi(), Screen::kDefaultDpi);
}

TEST(ScreenParse, Sizes) {
  struct Case {
    const char* text;
    std::optional<ScreenSize> expected;
  };
  // Both numbers must be whole and at least 1, with nothing after the second.
  const Case cases[] = {
      {"1080x1920", ScreenSize{1080, 1920}},
      {"720X1280", ScreenSize{720, 1280}},
      {"1x1", ScreenSize{1, 1}},
      {"0x100", std::nullopt},
      {"-10x100", std::nullopt},
      {"1080", std::nullopt},
      {"1080x", std::nullopt},
      {"x1920", std::nullopt},
      {"1080x1920x3", std::nullopt},
      {"10.5x20", std::nullopt},
      {"", std::nullopt},
  };
  for (auto& c : cases) EXPECT_EQ(ParseScreenSize(c.text), c.expected) << c.text;
}

TEST(ScreenParse, Rectangles) {
  struct Case {
    const char* text;
    std::optional<ScreenRect> expected;
  };
  // Unlike a size, a rectangle may hold zeros and fractions.
  const Case cases[] = {
      {"0,100,1080,2100", ScreenRect{0, 100, 1080, 2100}},
      {"0, 132.5, 1080, 2000", ScreenRect{0, 132.5f, 1080, 2000}},
      {"0,0,0,0", ScreenRect{0, 0, 0, 0}},
      {"0,100,1080", std::nullopt},
      {"0,100,1080,2100,5", std::nullopt},
      {"0,-100,1080,2100", std::nullopt},
      {"0,a,1080,2100", std::nullopt},
      {"0,,1080,2100", std::nullopt},
      {"0,100,1080,2100,", std::nullopt},
      {"nan,0,1,1", std::nullopt},
      {"", std::nullopt},
  };
  for (auto& c : cases) EXPECT_EQ(ParseScreenRect(c.text), c.expected) << c.text;
}

}  // namespace
}  // namespace av
