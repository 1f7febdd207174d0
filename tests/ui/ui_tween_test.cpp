/*
 * Runs fade, colour and counter tweens on a Text label by stepping a scene in 1/60 s frames, and
 * checks the fields they write midway and at the end. The fixture installs the tween manager
 * before a tween starts, and its Run method is what moves time on. A closing table checks how a
 * number is read back out of label text.
 */
#include <gtest/gtest.h>

#include "platform/input/input.h"
#include "platform/ui/ui_tween.h"

namespace av {
namespace {

class UiTweenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TweenManager::Install(scene);
    GameObject& o = scene.CreateObject("Canvas");
    o.AddComponent<Canvas>();
    label = &scene.CreateObject("Coins", &o.transform());
    label->AddComponent<RectTransform>();
    text = &label->AddComponent<Text>();
  }
  void Run(int frames) {
    for (int i = 0; i < frames; ++i) scene.Frame(1.0 / 60);
  }
  Scene scene;
  GameObject* label = nullptr;
  Text* text = nullptr;
};

TEST_F(UiTweenTest, FadeChangesOnlyAlphaColourChangesAll) {
  text->color = Color(0.2f, 0.4f, 0.6f, 1);
  DOFade(*text, 0, 0.5f).SetEase(Ease::Linear);
  // 15 frames are 0.25 s, half of the fade, so a linear run from 1 to 0 stands at 0.5.
  Run(15);
  EXPECT_NEAR(text->color.a, 0.5f, 0.02f);
  Run(15);
  EXPECT_FLOAT_EQ(text->color.a, 0);
  EXPECT_FLOAT_EQ(text->color.r, 0.2f);

  Image& img = label->AddComponent<Image>();
  DOColor(img, Color(1, 0, 0, 0.5f), 0.25f);
  // 0.25 s is 15 frames; the 16th leaves room for rounding in the summed steps.
  Run(16);
  EXPECT_EQ(img.color, Color(1, 0, 0, 0.5f));
}

TEST_F(UiTweenTest, CounterWritesTheLabel) {
  struct Case {
    int from, to;
    bool sep;
    const char* end;
  } cases[] = {{0, 1250, true, "1,250"}, {0, 1250, false, "1250"}, {5000, 12, true, "12"}};
  for (const auto& c : cases) {
    DOCounter(*text, c.from, c.to, 0.75f, c.sep);
    // The start value is written at once, before a frame has run.
    EXPECT_EQ(text->text, FormatCounter(c.from, c.sep));
    // 20 frames are 0.33 s of 0.75 s, so the number is strictly between the ends; 30 more pass the
    // end at 0.83 s.
    Run(20);
    long long mid = CounterValue(text->text);
    EXPECT_GT(mid, std::min(c.from, c.to));
    EXPECT_LT(mid, std::max(c.from, c.to));
    Run(30);
    EXPECT_EQ(text->text, c.end);
  }
}

TEST_F(UiTweenTest, TweenOfADestroyedLabelEndsQuietly) {
  Tween t = DOCounter(*text, 0, 100, 0.5f, false);
  // The label goes 0.08 s into a 0.5 s tween, so the tween still has frames to run without its
  // target.
  Run(5);
  scene.Destroy(label);
  Run(40);
  EXPECT_FALSE(t.IsActive());
}

TEST(CounterValue, ReadsTheShownNumber) {
  struct Case {
    const char* text;
    // Tags and thousands separators are skipped, and the first number wins: "x 40 coins 7" gives
    // 40.
    long long v;
  } cases[] = {{"1,250", 1250}, {"<color=red>12</color>", 12}, {"", 0}, {"abc", 0}, {"-5", -5},
               {"x 40 coins 7", 40}, {"9,999,999", 9999999}};
  for (const auto& c : cases) EXPECT_EQ(CounterValue(c.text), c.v) << c.text;
}

}  // namespace
}  // namespace av
