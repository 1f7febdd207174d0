// Eye blinks: the first after one second, then after whole pauses of one to four seconds; each
// squashes both eyes and opens them again.
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "character/eye_blink.h"
#include "platform/scene/random.h"
#include "platform/tween/tween.h"

namespace av {
namespace {

struct Face {
  Scene scene;
  GameObject& head = scene.CreateObject("Head");
  GameObject& eyeL = scene.CreateObject("EyeL", &head.transform());
  GameObject& eyeR = scene.CreateObject("EyeR", &head.transform());
  EyeBlink* blink = nullptr;
  explicit Face(bool bothEyes = true) {
    TweenManager::Install(scene);
    // The left eye is 1.5 high and the right one stays at 1, so opening has to bring back each
    // eye's own height and not a common value.
    eyeL.transform().setLocalScale(Vec3(1, 1.5f, 1));
    blink = &head.AddComponent<EyeBlink>();
    blink->eye1 = &eyeL.transform();
    if (bothEyes) blink->eye2 = &eyeR.transform();
  }
  // Steps whole frames until the end is reached. The 1e-9 slack saves an extra frame when the
  // summed clock falls a rounding error short. Run(0.98) takes 59 frames and ends near 0.983 s,
  // still before the first blink.
  void Run(double seconds) {
    const double end = scene.clock().time() + seconds;
    while (scene.clock().time() + 1e-9 < end) scene.Frame(1.0 / 60);
  }
};

TEST(EyeBlink, FirstBlinkClosesAndOpensBothEyes) {
  Random::InitState(3);
  Face f;
  f.Run(0.98);
  EXPECT_EQ(f.blink->blinkCount(), 0);
  EXPECT_FLOAT_EQ(f.eyeL.transform().localScale().y, 1.5f);
  f.Run(0.22);  // about 0.2 s into the blink: closed
  EXPECT_EQ(f.blink->blinkCount(), 1);
  EXPECT_NEAR(f.eyeL.transform().localScale().y, 0.01f, 0.05f);
  EXPECT_NEAR(f.eyeR.transform().localScale().y, 0.01f, 0.05f);
  EXPECT_FLOAT_EQ(f.eyeL.transform().localScale().x, 1) << "only the height squashes";
  f.Run(0.25);  // open again
  EXPECT_FLOAT_EQ(f.eyeL.transform().localScale().y, 1.5f);
  EXPECT_FLOAT_EQ(f.eyeR.transform().localScale().y, 1);
}

TEST(EyeBlink, PausesAreWholeSecondsFromOneToFour) {
  Random::InitState(11);
  Face f;
  std::vector<double> times;
  int seen = 0;
  // With pauses of four seconds at most, 120 s give about 30 blinks, well above the 20 asked for
  // below.
  while (f.scene.clock().time() < 120) {
    f.scene.Frame(1.0 / 60);
    if (f.blink->blinkCount() != seen) {
      seen = f.blink->blinkCount();
      times.push_back(f.scene.clock().time());
    }
  }
  ASSERT_GT(times.size(), 20u);
  // A blink is noticed at the end of a frame, so times are allowed to be off by one and a half
  // frames, 0.025 s.
  EXPECT_NEAR(times[0], 1.0, 1.5 / 60);
  std::map<int, int> pauses;
  for (std::size_t i = 1; i < times.size(); ++i) {
    const double d = times[i] - times[i - 1];
    const int whole = static_cast<int>(std::lround(d));
    EXPECT_NEAR(d, whole, 1.5 / 60) << "blink " << i;
    ++pauses[whole];
  }
  // The map is sorted by pause, so its ends are the shortest and longest. Four different whole
  // numbers from 1 to 4 leave no gap.
  EXPECT_EQ(pauses.begin()->first, 1);
  EXPECT_EQ(pauses.rbegin()->first, 4);
  EXPECT_EQ(pauses.size(), 4u) << "every pause from 1 to 4 occurs";
}

TEST(EyeBlink, AMissingEyeLeavesTheOtherBlinking) {
  Random::InitState(5);
  // eye2 stays unset here; the right eye exists in the scene but must keep its height.
  Face f(false);
  f.Run(1.2);
  EXPECT_NEAR(f.eyeL.transform().localScale().y, 0.01f, 0.05f);
  EXPECT_FLOAT_EQ(f.eyeR.transform().localScale().y, 1);
}

}  // namespace
}  // namespace av
