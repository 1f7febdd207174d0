/*
 * Checks the easing curves of ease.h against a table of known points. Two tests walk the same
 * table: one compares each listed curve at 0, 0.25, 0.5 and 1, the other feeds times outside 0..1.
 * A third test covers the unset ease, which has no row of its own.
 */
#include <gtest/gtest.h>

#include "platform/tween/ease.h"

namespace av {
namespace {

struct EaseCase {
  Ease ease;
  float quarter;  // value at 0.25
  float half;     // value at 0.5
};

// Reference values of the standard curve formulas (back overshoot 1.70158, elastic period 1/3).
constexpr EaseCase kCases[] = {
    {Ease::Linear, 0.25f, 0.5f},
    {Ease::InSine, 0.0761205f, 0.2928932f},
    {Ease::OutSine, 0.3826834f, 0.7071068f},
    {Ease::InOutSine, 0.1464466f, 0.5f},
    {Ease::InQuad, 0.0625f, 0.25f},
    {Ease::OutQuad, 0.4375f, 0.75f},
    {Ease::InOutQuad, 0.125f, 0.5f},
    {Ease::InCubic, 0.015625f, 0.125f},
    {Ease::OutCubic, 0.578125f, 0.875f},
    {Ease::InOutCubic, 0.0625f, 0.5f},
    {Ease::InQuart, 0.0039062f, 0.0625f},
    {Ease::OutQuart, 0.6835938f, 0.9375f},
    {Ease::InOutQuart, 0.03125f, 0.5f},
    {Ease::InExpo, 0.0055243f, 0.03125f},
    {Ease::OutExpo, 0.8232233f, 0.96875f},
    {Ease::InOutExpo, 0.015625f, 0.5f},
    {Ease::InBack, -0.0641366f, -0.0876975f},
    {Ease::OutBack, 0.8174097f, 1.0876975f},
    {Ease::InOutBack, -0.0996818f, 0.5f},
    {Ease::InBounce, 0.0273438f, 0.234375f},
    {Ease::OutBounce, 0.4726562f, 0.765625f},
    {Ease::InOutBounce, 0.1171875f, 0.5f},
    {Ease::InElastic, -0.0055243f, -0.015625f},
    {Ease::OutElastic, 0.9116117f, 1.015625f},
    {Ease::InOutElastic, 0.0119694f, 0.5f},
};

TEST(Ease, CurvesMatchTheirFormulas) {
  for (const auto& c : kCases) {
    SCOPED_TRACE(EaseName(c.ease));
    EXPECT_FLOAT_EQ(EaseValue(c.ease, 0), 0);
    // The table is rounded, so the inner points get an absolute tolerance of 2e-6; the two ends
    // have to match almost bit for bit.
    EXPECT_NEAR(EaseValue(c.ease, 0.25f), c.quarter, 2e-6);
    EXPECT_NEAR(EaseValue(c.ease, 0.5f), c.half, 2e-6);
    EXPECT_FLOAT_EQ(EaseValue(c.ease, 1), 1);
  }
}

TEST(Ease, OutsideTheUnitRangeIsClamped) {
  for (const auto& c : kCases) {
    SCOPED_TRACE(EaseName(c.ease));
    // It is the time that is clamped, not the value: OutBack still gives 1.0876975 at 0.5, while
    // 1.5 gives the end value 1.
    EXPECT_FLOAT_EQ(EaseValue(c.ease, -0.5f), 0);
    EXPECT_FLOAT_EQ(EaseValue(c.ease, 1.5f), 1);
  }
}

TEST(Ease, UnsetMeansTheDefaultEase) {
  EXPECT_EQ(ResolveEase(Ease::Unset), kDefaultEase);
  // An ease that is set passes through unchanged.
  EXPECT_EQ(ResolveEase(Ease::InBack), Ease::InBack);
  EXPECT_FLOAT_EQ(EaseValue(Ease::Unset, 0.25f), EaseValue(kDefaultEase, 0.25f));
}

}  // namespace
}  // namespace av
