// The safe-area keeper: anchors from the device's safe area, the screen watch in the first running
// instance, orientation on mobile platforms only, the class-wide list.
#include <gtest/gtest.h>

#include "platform/input/screen.h"
#include "platform/scene/scene.h"
#include "platform/ui/ui.h"
#include "ui/ui_safe_area.h"

namespace av::testing {
namespace {

class SafeAreaTest : public ::testing::Test {
 protected:
  SafeAreaTest() {
    Screen::Reset();
    UISafeArea::ResetScreenWatch();
    scene.AddSystem(&ui);
  }
  ~SafeAreaTest() override {
    scene.Clear();
    UISafeArea::ResetScreenWatch();
    Screen::Reset();
  }

  // A canvas with a stretched "SafeArea" child (unless `withChild` is false), then its UISafeArea.
  UISafeArea& MakeCanvas(const std::string& name, bool withChild = true) {
    GameObject& c = scene.CreateObject(name);
    c.AddComponent<RectTransform>();
    c.AddComponent<Canvas>();
    if (withChild) {
      GameObject& safe = scene.CreateObject("SafeArea");
      safe.transform().SetParent(&c.transform(), false);
      safe.AddComponent<RectTransform>().Stretch();
    }
    return c.AddComponent<UISafeArea>();
  }
  static RectTransform& Child(UISafeArea& s) {
    return *s.transform().Find("SafeArea")->gameObject().GetComponent<RectTransform>();
  }
  void Step() { scene.Frame(1.0 / 60); }

  Scene scene;
  UiSystem ui;
  int events = 0;
};

TEST_F(SafeAreaTest, ChildAnchorsAreTheSafeAreaAsFractionsOfTheCanvas) {
  Screen::SetSize(1080, 2340);
  Screen::SetSafeArea({0, 100, 1080, 2100});
  UISafeArea& s = MakeCanvas("Canvas");
  RectTransform& rt = Child(s);
  EXPECT_NEAR(rt.anchorMin.x, 0, 1e-6f);
  EXPECT_NEAR(rt.anchorMin.y, 0.042735f, 1e-5f);
  EXPECT_NEAR(rt.anchorMax.x, 1, 1e-6f);
  EXPECT_NEAR(rt.anchorMax.y, 0.940171f, 1e-5f);
  // Laid out, the child covers exactly the safe pixels.
  ui.Layout(scene);
  EXPECT_NEAR(rt.screenRect().min.y, 100, 0.01f);
  EXPECT_NEAR(rt.screenRect().max.y, 2200, 0.01f);
  EXPECT_EQ(s.canvas.get(), s.GetComponent<Canvas>());
  EXPECT_EQ(s.rectTransform.get(), s.GetComponent<RectTransform>());
  EXPECT_EQ(s.safeAreaTransform.get(), &rt);
}

TEST_F(SafeAreaTest, WithoutASafeAreaChildNothingIsFitted) {
  Screen::SetSafeArea({0, 100, 1080, 1700});
  UISafeArea& bare = MakeCanvas("Bare", false);
  EXPECT_EQ(bare.safeAreaTransform.get(), nullptr);
  // A "SafeArea" child without a rectangle is no safe-area child either.
  GameObject& c = scene.CreateObject("Odd");
  c.AddComponent<Canvas>();
  scene.CreateObject("SafeArea").transform().SetParent(&c.transform(), false);
  UISafeArea& odd = c.AddComponent<UISafeArea>();
  EXPECT_EQ(odd.safeAreaTransform.get(), nullptr);
  Screen::SetSafeArea({0, 0, 1080, 1800});
  Step();  // the watch applies to every instance; those without a child are left alone
  EXPECT_EQ(UISafeArea::helpers.size(), 2u);
}

TEST_F(SafeAreaTest, FirstInstanceTakesTheScreenValuesOnce) {
  EXPECT_FALSE(UISafeArea::screenChangeVarsInitialized);
  EXPECT_EQ(UISafeArea::lastOrientation, ScreenOrientation::LandscapeLeft);
  EXPECT_EQ(UISafeArea::lastResolution, Vec2(0, 0));
  Screen::SetSize(1080, 2340);
  Screen::SetSafeArea({0, 100, 1080, 2100});
  MakeCanvas("A");
  EXPECT_TRUE(UISafeArea::screenChangeVarsInitialized);
  EXPECT_EQ(UISafeArea::lastOrientation, ScreenOrientation::Portrait);
  EXPECT_EQ(UISafeArea::lastResolution, Vec2(1080, 2340));
  EXPECT_EQ(UISafeArea::lastSafeArea, (ScreenRect{0, 100, 1080, 2100}));
  // A later instance leaves the values as they are (the watch notices changes on its own).
  Screen::SetSize(1080, 1920);
  MakeCanvas("B");
  EXPECT_EQ(UISafeArea::lastResolution, Vec2(1080, 2340));
  EXPECT_EQ(UISafeArea::helpers.size(), 2u);
}

TEST_F(SafeAreaTest, ASafeAreaChangeRefitsEveryInstanceWithoutAnEvent) {
  Screen::SetSize(1080, 2340);
  UISafeArea& a = MakeCanvas("A");
  UISafeArea& b = MakeCanvas("B");
  UISafeArea::OnResolutionOrOrientationChanged.AddListener([this] { ++events; });
  Step();
  EXPECT_EQ(events, 0);
  Screen::SetSafeArea({0, 100, 1080, 2100});
  Step();
  for (UISafeArea* s : {&a, &b}) {
    EXPECT_NEAR(Child(*s).anchorMin.y, 100.0f / 2340, 1e-6f) << s->gameObject().name();
    EXPECT_NEAR(Child(*s).anchorMax.y, 2200.0f / 2340, 1e-6f) << s->gameObject().name();
  }
  EXPECT_EQ(UISafeArea::lastSafeArea, (ScreenRect{0, 100, 1080, 2100}));
  EXPECT_EQ(events, 0);
}

TEST_F(SafeAreaTest, AResizeStoresTheResolutionRaisesTheEventOnceAndRefits) {
  Screen::SetSize(1080, 2340);
  Screen::SetSafeArea({0, 100, 1080, 1800});
  UISafeArea& s = MakeCanvas("A");
  UISafeArea::OnResolutionOrOrientationChanged.AddListener([this] { ++events; });
  Screen::SetSize(1080, 2000);  // the safe area (inside both) stays the same
  Step();
  EXPECT_EQ(events, 1);
  EXPECT_EQ(UISafeArea::lastResolution, Vec2(1080, 2000));
  // The same pixels are a different fraction of the resized screen.
  EXPECT_NEAR(Child(s).anchorMin.y, 0.05f, 1e-6f);
  EXPECT_NEAR(Child(s).anchorMax.y, 0.95f, 1e-6f);
  Step();
  EXPECT_EQ(events, 1);  // nothing new
}

struct RotationCase {
  bool mobile;
  ScreenOrientation storedAfter;
};

TEST_F(SafeAreaTest, TurningTheDeviceIsWatchedOnMobilePlatformsOnly) {
  EXPECT_FALSE(kMobileBuild);  // this build runs on the desktop
  const RotationCase cases[] = {{true, ScreenOrientation::LandscapeLeft}, {false, ScreenOrientation::Portrait}};
  for (const RotationCase& c : cases) {
    SCOPED_TRACE(c.mobile ? "mobile" : "desktop");
    scene.Clear();
    UISafeArea::ResetScreenWatch();
    UISafeArea::mobilePlatform = c.mobile;
    events = 0;
    Screen::SetSize(1080, 2340);
    Screen::SetSafeArea({0, 0, 1000, 1000});  // inside the screen either way round
    MakeCanvas("A");
    UISafeArea::OnResolutionOrOrientationChanged.AddListener([this] { ++events; });
    Screen::SetSize(2340, 1080);
    Step();
    EXPECT_EQ(UISafeArea::lastSafeArea, (ScreenRect{0, 0, 1000, 1000}));
    EXPECT_EQ(UISafeArea::lastOrientation, c.storedAfter);
    // Either way the event is raised once: by the turn on a phone, by the new resolution on the
    // desktop.
    EXPECT_EQ(events, 1);
    EXPECT_EQ(UISafeArea::lastResolution, Vec2(2340, 1080));
  }
}

TEST_F(SafeAreaTest, TheWatchRunsInTheFirstRunningInstance) {
  Screen::SetSize(1080, 2340);
  UISafeArea& a = MakeCanvas("A");
  UISafeArea& b = MakeCanvas("B");
  UISafeArea::OnResolutionOrOrientationChanged.AddListener([this] { ++events; });
  Screen::SetSize(1080, 2000);
  Step();
  EXPECT_EQ(events, 1);  // two instances, one watch
  // With the first canvas hidden the second one watches.
  a.gameObject().SetActive(false);
  Screen::SetSize(1080, 1900);
  Step();
  EXPECT_EQ(events, 2);
  // A destroyed instance leaves the list; the rest keep their order.
  UISafeArea& c = MakeCanvas("C");
  scene.Destroy(&b.gameObject());
  Step();
  ASSERT_EQ(UISafeArea::helpers.size(), 2u);
  EXPECT_EQ(UISafeArea::helpers[0].get(), &a);
  EXPECT_EQ(UISafeArea::helpers[1].get(), &c);
  Screen::SetSize(1080, 1800);
  Step();
  EXPECT_EQ(events, 3);
  scene.Clear();
  EXPECT_TRUE(UISafeArea::helpers.empty());
}

}  // namespace
}  // namespace av::testing
