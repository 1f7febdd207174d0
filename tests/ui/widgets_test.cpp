/*
 * Builds small canvases in a scene and checks layout, pointer handling, drawing and the state dump
 * of the UI system. The fixture fixes the screen at 1080 by 1920, so tests place widgets in canvas
 * units and compare the results in pixels, with y growing upward. Some tests call Layout,
 * PointerDown, PointerUp or Draw directly; others run scene frames, which take the pointer through
 * the input system and the drawing through an overlay. Screen and the game input are global state,
 * so the fixture sets them before a test and puts them back after it.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "platform/input/input.h"
#include "platform/ui/ui.h"

namespace av {
namespace {

class UiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Screen::Reset();
    Screen::SetSize(1080, 1920);  // canvas scale 1.5
    SetGameInput(&input);
    // Input is added ahead of the UI; the click tests expect a press made before a frame to reach
    // its button within that same frame.
    scene.AddSystem(&input);
    scene.AddSystem(&ui);
  }
  void TearDown() override {
    // The objects go first, while the input and the screen they were built with are still set.
    scene.Clear();
    SetGameInput(nullptr);
    Screen::Reset();
  }

  Canvas& MakeCanvas(const char* name = "Canvas", int sortingOrder = 0) {
    GameObject& o = scene.CreateObject(name);
    o.AddComponent<RectTransform>();
    Canvas& c = o.AddComponent<Canvas>();
    c.sortingOrder = sortingOrder;
    return c;
  }
  GameObject& Widget(const char* name, Transform& parent, Vec2 size, Vec2 pos = {0, 0}, Vec2 anchor = {0.5f, 0.5f},
                     Vec2 pivot = {0.5f, 0.5f}) {
    GameObject& o = scene.CreateObject(name, &parent);
    auto& rt = o.AddComponent<RectTransform>();
    // With both anchors at one point the rect does not stretch, so sizeDelta is its whole size in
    // canvas units.
    rt.anchorMin = rt.anchorMax = anchor;
    rt.pivot = pivot;
    rt.sizeDelta = size;
    rt.anchoredPosition = pos;
    return o;
  }
  // The listener keeps the clicks pointer, so the counter must live as long as the button can be
  // clicked.
  Button& MakeButton(const char* name, Transform& parent, Vec2 size, Vec2 pos, int* clicks) {
    GameObject& o = Widget(name, parent, size, pos);
    o.AddComponent<Image>();
    Button& b = o.AddComponent<Button>();
    b.onClick.AddListener([clicks] { ++*clicks; });
    return b;
  }
  // Canvas units around the screen centre to pixels at scale 1.5.
  static Vec2 Px(Vec2 canvas) { return Vec2(540, 960) + canvas * 1.5f; }

  InputSystem input;
  UiSystem ui;
  Scene scene;  // last: destroyed first, while its systems still exist
};

TEST_F(UiTest, LayoutGoesFromTheCanvasToPixels) {
  Canvas& c = MakeCanvas();
  GameObject& panel = Widget("Panel", c.transform(), {300, 200}, {0, 0}, {0, 1}, {0, 1});  // top-left corner
  GameObject& dot = Widget("Dot", panel.transform(), {20, 20}, {0, 0}, {1, 0});           // its bottom-right
  ui.Layout(scene);
  EXPECT_FLOAT_EQ(c.scaleFactor(), 1.5f);
  // 300 by 200 units are 450 by 300 pixels. Anchor and pivot are both the top-left corner, so the
  // panel hangs from (0, 1920) and its lower edge is at 1620.
  UiRect p = panel.GetComponent<RectTransform>()->screenRect();
  EXPECT_NEAR(p.min.x, 0, 1e-3f);
  EXPECT_NEAR(p.max.y, 1920, 1e-3f);
  EXPECT_NEAR(p.max.x, 450, 1e-3f);
  EXPECT_NEAR(p.min.y, 1920 - 300, 1e-3f);
  UiRect d = dot.GetComponent<RectTransform>()->screenRect();
  EXPECT_NEAR(d.center().x, 450, 1e-3f);
  EXPECT_NEAR(d.center().y, 1620, 1e-3f);
  EXPECT_NEAR(d.size().x, 30, 1e-3f);
  // A widget's world position is its pivot in pixels.
  EXPECT_NEAR(dot.transform().position().x, 450, 1e-3f);
  EXPECT_NEAR(dot.transform().position().y, 1620, 1e-3f);

  // Scaling a parent scales what is under it about the parent's pivot.
  panel.transform().setLocalScale({2, 2, 1});
  ui.Layout(scene);
  // The dot was 450 right of and 300 below the panel's pivot; at scale 2 that becomes 900 and 600,
  // and its size goes from 30 to 60 pixels.
  d = dot.GetComponent<RectTransform>()->screenRect();
  EXPECT_NEAR(d.center().x, 900, 1e-3f);
  EXPECT_NEAR(d.center().y, 1920 - 600, 1e-3f);
  EXPECT_NEAR(d.size().x, 60, 1e-3f);
}

TEST_F(UiTest, MovingTheTransformMovesTheAnchoredPosition) {
  Canvas& c = MakeCanvas();
  GameObject& w = Widget("W", c.transform(), {100, 100}, {10, 0});
  ui.Layout(scene);
  auto* rt = w.GetComponent<RectTransform>();
  Vec3 p = w.transform().position();
  w.transform().setPosition(p + Vec3(30, -15, 0));  // pixels
  ui.Layout(scene);
  // The next layout takes the moved transform back into anchoredPosition instead of overwriting
  // it. The move of (30, -15) pixels is (20, -10) units at scale 1.5, so x goes from 10 to 30 and
  // y from 0 to -10.
  EXPECT_NEAR(rt->anchoredPosition.x, 30, 1e-3f);
  EXPECT_NEAR(rt->anchoredPosition.y, -10, 1e-3f);
  EXPECT_NEAR(rt->screenRect().center().x, p.x + 30, 1e-3f);
  // The screen growing keeps the widget centred by its anchors.
  Screen::SetSize(720, 1280);
  ui.Layout(scene);
  // At 720 by 1280 the canvas scale is 1, so the anchored 30 units are now 30 pixels from the
  // centre at 360.
  EXPECT_NEAR(rt->screenRect().center().x, 360 + 30, 1e-3f);
}

TEST_F(UiTest, SafeAreaChildFollowsTheDeviceSafeArea) {
  Screen::SetSize(1080, 2340);
  Screen::SetSafeArea({0, 100, 1080, 2100});
  Canvas& c = MakeCanvas();
  GameObject& safe = Widget("SafeArea", c.transform(), {0, 0});
  // The rect now spans its anchors, so moving the anchors is enough to move its edges.
  safe.GetComponent<RectTransform>()->Stretch();
  GameObject& top = Widget("TopBar", safe.transform(), {0, 100}, {0, 0}, {0.5f, 1}, {0.5f, 1});
  c.gameObject().AddComponent<SafeAreaFitter>();
  scene.Frame(1.0 / 60);
  auto* rt = safe.GetComponent<RectTransform>();
  // Anchors are fractions of the screen height: the safe area runs from 100 to 100 + 2100 = 2200,
  // and 100 / 2340 = 0.0427, 2200 / 2340 = 0.9402.
  EXPECT_NEAR(rt->anchorMin.y, 0.042735f, 1e-5f);
  EXPECT_NEAR(rt->anchorMax.y, 0.940171f, 1e-5f);
  UiRect r = rt->screenRect();
  EXPECT_NEAR(r.min.y, 100, 0.01f);
  EXPECT_NEAR(r.max.y, 2200, 0.01f);
  // The bar hangs by its top edge from the top of its parent, so it stops at 2200 and not at the
  // screen's 2340.
  EXPECT_NEAR(top.GetComponent<RectTransform>()->screenRect().max.y, 2200, 0.01f);

  // A change of safe area is picked up on the next frame.
  Screen::SetSafeArea({0, 0, 1080, 2340});
  scene.Frame(1.0 / 60);
  EXPECT_NEAR(rt->screenRect().max.y, 2340, 0.01f);

  // Without a "SafeArea" child nothing happens.
  GameObject& other = scene.CreateObject("Other");
  other.AddComponent<Canvas>();
  EXPECT_FALSE(other.AddComponent<SafeAreaFitter>().Apply());
}

TEST_F(UiTest, PressAndReleaseInsideClicks) {
  Canvas& c = MakeCanvas();
  int clicks = 0;
  Button& b = MakeButton("Buy", c.transform(), {200, 100}, {0, 0}, &clicks);
  // The group covers the whole 720 by 1280 unit canvas and is a later sibling of "Buy", but it has
  // no graphic, so presses at the centre still reach "Buy".
  GameObject& group = Widget("Group", c.transform(), {720, 1280});
  int groupClicks = 0;
  MakeButton("Inner", group.transform(), {100, 100}, {0, 300}, &groupClicks);
  CanvasGroup& cg = group.AddComponent<CanvasGroup>();

  // "Buy" spans 100 units to either side and 50 up and down, so (99, 49) is just inside and (0,
  // 80) outside. "Inner" spans y from 250 to 350.
  const Vec2 in = Px({0, 0}), edge = Px({99, 49}), out = Px({0, 80}), inner = Px({0, 300});
  struct Case {
    const char* what;
    Vec2 down, up;
    bool interactable, groupInteractable;
    int clicks, groupClicks;
  } cases[] = {
      {"inside, inside", in, in, true, true, 1, 0},
      {"inside, edge", in, edge, true, true, 1, 0},
      {"inside, released outside", in, out, true, true, 0, 0},
      {"outside, released inside", out, in, true, true, 0, 0},
      {"not interactable", in, in, false, true, 0, 0},
      {"group interactable", inner, inner, true, true, 0, 1},
      {"group not interactable", inner, inner, true, false, 0, 0},
  };
  for (const auto& k : cases) {
    // All rows share the same widgets, so the counters and both flags are set anew for each.
    clicks = groupClicks = 0;
    b.interactable = k.interactable;
    // The group's flag governs the button below it while that button's own flag stays true.
    cg.interactable = k.groupInteractable;
    ui.PointerDown(scene, k.down);
    ui.PointerUp(scene, k.up);
    EXPECT_EQ(clicks, k.clicks) << k.what;
    EXPECT_EQ(groupClicks, k.groupClicks) << k.what;
    // A release ends the press wherever it happens, even when it gives no click.
    EXPECT_FALSE(b.pressed()) << k.what;
  }
}

TEST_F(UiTest, TopmostWidgetTakesThePointer) {
  Canvas& back = MakeCanvas("Back", 5);
  Canvas& front = MakeCanvas("Front", 0);
  // One counter for each button, so a tap shows which button took it and that no other did.
  int a = 0, b = 0, c = 0, d = 0;
  MakeButton("A", back.transform(), {200, 200}, {0, 0}, &a);
  MakeButton("B", back.transform(), {200, 200}, {50, 0}, &b);  // later sibling, over A
  MakeButton("C", front.transform(), {200, 200}, {0, 0}, &c);  // lower sorting order: under Back
  Button& dBtn = MakeButton("D", back.transform(), {100, 100}, {0, 400}, &d);
  // A label on D takes the press for D; a plain image over D blocks it unless it ignores the pointer.
  GameObject& label = Widget("Label", dBtn.transform(), {100, 100});
  // The label has no button of its own, so its press goes up to the parent, D.
  label.AddComponent<Text>().raycastTarget = true;
  GameObject& cover = Widget("Cover", back.transform(), {60, 60}, {20, 400});
  Image& coverImg = cover.AddComponent<Image>();

  auto tap = [&](Vec2 canvas) {
    ui.PointerDown(scene, Px(canvas));
    ui.PointerUp(scene, Px(canvas));
  };
  // A and C span x from -100 to 100 and B from -50 to 150, so 20 is inside all three and -80 is
  // outside B.
  tap({20, 0});  // A, B and C all under it
  EXPECT_EQ(std::make_tuple(a, b, c), std::make_tuple(0, 1, 0));
  tap({-80, 0});  // only A (and C below) there
  EXPECT_EQ(std::make_tuple(a, b, c), std::make_tuple(1, 1, 0));
  // 10 is now above the 5 of "Back". The order is read at the press, so C wins without the
  // canvases being made again.
  front.sortingOrder = 10;
  tap({20, 0});
  EXPECT_EQ(std::make_tuple(a, b, c), std::make_tuple(1, 1, 1));

  // D and its label span x from -50 to 50, the cover from -10 to 50, so -40 is on the label alone.
  tap({-40, 400});  // the label, outside the cover
  EXPECT_EQ(d, 1);
  // The cover is a sibling of D and not its child, so the press stops there and D hears nothing.
  tap({20, 400});  // the cover
  EXPECT_EQ(d, 1);
  EXPECT_TRUE(ui.IsOverWidget(scene, Px({20, 400})));
  // Now the press falls through the cover to the label, and so to D.
  coverImg.raycastTarget = false;
  tap({20, 400});
  EXPECT_EQ(d, 2);
  // This point is inside the canvas but over no graphic; a bare canvas does not count as a widget.
  EXPECT_FALSE(ui.IsOverWidget(scene, Px({300, -500})));
}

TEST_F(UiTest, ClicksArriveThroughTheInputSystem) {
  Canvas& c = MakeCanvas();
  int clicks = 0;
  Button& b = MakeButton("Play", c.transform(), {200, 100}, {0, -300}, &clicks);
  // No layout or frame has run yet, and the centre must still come out in pixels: 300 units below
  // the middle are 450 pixels.
  auto centre = ui.WidgetCenter(scene, "Play");
  ASSERT_TRUE(centre);
  EXPECT_NEAR(centre->x, 540, 1e-3f);
  EXPECT_NEAR(centre->y, 960 - 450, 1e-3f);

  input.PointerDown(centre->x, centre->y);
  // One frame carries the press to the button; the click waits for the release.
  scene.Frame(1.0 / 60);
  EXPECT_TRUE(b.pressed());
  EXPECT_TRUE(ui.IsPointerOverWidget());
  EXPECT_EQ(clicks, 0);
  input.PointerUp(centre->x, centre->y);
  scene.Frame(1.0 / 60);
  EXPECT_EQ(clicks, 1);

  // A tap within one frame clicks too; a button that is switched off is not found.
  input.PointerDown(centre->x, centre->y);
  input.PointerUp(centre->x, centre->y);
  scene.Frame(1.0 / 60);
  EXPECT_EQ(clicks, 2);
  b.gameObject().SetActive(false);
  EXPECT_FALSE(ui.WidgetCenter(scene, "Play"));
  EXPECT_FALSE(ui.WidgetCenter(scene, "Nothing"));
}

TEST_F(UiTest, ButtonDestroyedByItsOwnClickIsSafe) {
  Canvas& c = MakeCanvas();
  GameObject& o = Widget("Close", c.transform(), {100, 100});
  o.AddComponent<Image>();
  Button& b = o.AddComponent<Button>();
  int calls = 0;
  b.onClick.AddListener([&] {
    ++calls;
    scene.Destroy(&o);
  });
  b.onClick.AddListener([&] { ++calls; });
  ui.PointerDown(scene, Px({0, 0}));
  ui.PointerUp(scene, Px({0, 0}));
  // The first listener destroys the button while its listeners are being called, and the second
  // must still be called.
  EXPECT_EQ(calls, 2);
  // No frame runs between the destroy and this call, and b relies on that: the button must still
  // exist here. The first listener also destroys the same object a second time.
  b.onClick.Invoke();  // programmatic clicks call every listener
  EXPECT_EQ(calls, 4);
}

TEST_F(UiTest, FirstCharacterOfALabelInItsOwnSpace) {
  Canvas& c = MakeCanvas();
  GameObject& o = Widget("Price", c.transform(), {400, 100});
  Text& t = o.AddComponent<Text>();
  t.text = "<color=#2CCF8D>250</color>";
  t.fontSize = 40;
  ui.Layout(scene);
  TextSettings st;
  st.fontSize = 40;
  // Only the visible characters are measured; the colour tag around them in the label must not
  // shift the result.
  const float w = MeasureText("250", st).x;
  struct Case {
    TextAnchor a;
    float x;
  } cases[] = {{TextAnchor::UpperLeft, -200}, {TextAnchor::MiddleCenter, -w / 2}, {TextAnchor::LowerRight, 200 - w}};
  // Positions are measured from the pivot at the centre of a 400 unit wide rect: the left edge is
  // -200, centred text starts at -w / 2, and right-aligned text starts its own width before 200.
  for (const auto& k : cases) {
    t.alignment = k.a;
    Vec2 p;
    ASSERT_TRUE(t.FirstCharacterTopLeft(p));
    EXPECT_NEAR(p.x, k.x, 0.01f) << static_cast<int>(k.a);
  }
  t.alignment = TextAnchor::UpperLeft;
  Vec2 p;
  ASSERT_TRUE(t.FirstCharacterTopLeft(p));
  // Text at the top starts at half the rect's height of 100.
  EXPECT_NEAR(p.y, 50, 0.01f);
  // With no characters there is no first one, which the return value tells.
  t.text = "";
  EXPECT_FALSE(t.FirstCharacterTopLeft(p));
}

TEST_F(UiTest, DrawsInHierarchyOrderWithGroupAlphaAndPressScale) {
  Canvas& c = MakeCanvas();
  GameObject& panel = Widget("Panel", c.transform(), {400, 400});
  Image& bg = panel.AddComponent<Image>();
  bg.color = Color(0, 0, 1, 0.8f);
  CanvasGroup& g = panel.AddComponent<CanvasGroup>();
  g.alpha = 0.5f;
  GameObject& label = Widget("Label", panel.transform(), {400, 100});
  Text& t = label.AddComponent<Text>();
  t.text = "Hi";
  Overlay2D overlay;
  ui.SetOverlay(&overlay);
  scene.Frame(1.0 / 60);
  ASSERT_EQ(overlay.quads().size(), 3u);  // panel, then two glyphs
  // An image without a sprite is a plain coloured quad; glyph quads carry an image.
  EXPECT_EQ(overlay.quads()[0].image, nullptr);
  // The image's own alpha times the group's: 0.8 * 0.5 = 0.4. The width is 400 units at scale 1.5.
  EXPECT_NEAR(overlay.quads()[0].color.a, 0.4f, 1e-5f);
  EXPECT_NEAR(overlay.quads()[0].max.x - overlay.quads()[0].min.x, 600, 1e-3f);
  EXPECT_NE(overlay.quads()[1].image, nullptr);
  // The label sits under the group, so its full alpha is halved too.
  EXPECT_NEAR(overlay.quads()[1].color.a, 0.5f, 1e-5f);

  // Inactive objects draw nothing; the overlay is cleared each frame.
  label.SetActive(false);
  scene.Frame(1.0 / 60);
  EXPECT_EQ(overlay.quads().size(), 1u);

  // A held button draws smaller about its centre.
  Button& b = panel.AddComponent<Button>();
  b.pressScale = 0.5f;
  // The point is inside the panel's 200 units to either side. No release follows, so the button is
  // still held when the frame draws.
  ui.PointerDown(scene, Px({100, 100}));
  scene.Frame(1.0 / 60);
  ASSERT_EQ(overlay.quads().size(), 1u);
  // 600 * 0.5 = 300, while the centre stays at 540.
  EXPECT_NEAR(overlay.quads()[0].max.x - overlay.quads()[0].min.x, 300, 1e-3f);
  EXPECT_NEAR((overlay.quads()[0].max.x + overlay.quads()[0].min.x) / 2, 540, 1e-3f);
}

// A headless run's overlay is deferred: a frame hands the interface over without drawing it, and
// reading it draws what the frame ended with, frame after frame, never the frames skipped.
TEST_F(UiTest, ADeferredOverlayDrawsTheInterfaceAsTheLastFrameLeftIt) {
  Canvas& c = MakeCanvas();
  GameObject& panel = Widget("Panel", c.transform(), {400, 400});
  panel.AddComponent<Image>().color = Color(0, 0, 1, 1);
  GameObject& label = Widget("Label", panel.transform(), {400, 100});
  label.AddComponent<Text>().text = "Hi";
  Overlay2D eager, deferred;
  deferred.SetDeferred(true);
  // The label's changes make each round differ from the one before, so a leftover of an earlier
  // round would show in the quad count.
  for (bool labelShown : {true, false, true}) {
    label.SetActive(labelShown);
    ui.SetOverlay(&eager);
    scene.Frame(1.0 / 60);
    ui.SetOverlay(&deferred);
    // The first of two frames is never read, so the second must replace it and not add to it.
    scene.Frame(1.0 / 60);
    scene.Frame(1.0 / 60);
    // This must come before quads() is called, since reading the quads is what draws the waiting
    // interface.
    EXPECT_EQ(deferred.pendingPainters(), 1u);  // one frame's interface, not yet drawn
    ASSERT_EQ(deferred.quads().size(), eager.quads().size());
    // The panel gives one quad and the two letters one each.
    EXPECT_EQ(deferred.quads().size(), labelShown ? 3u : 1u);
    for (std::size_t i = 0; i < eager.quads().size(); ++i) {
      EXPECT_EQ(deferred.quads()[i].min, eager.quads()[i].min);
      EXPECT_EQ(deferred.quads()[i].max, eager.quads()[i].max);
      EXPECT_EQ(deferred.quads()[i].image, eager.quads()[i].image);
    }
  }
}

TEST_F(UiTest, ImageFillsCropTheQuad) {
  Canvas& c = MakeCanvas();
  GameObject& o = Widget("Bar", c.transform(), {200, 40});
  Image& img = o.AddComponent<Image>();
  img.imageType = ImageType::Filled;
  struct Case {
    FillMethod m;
    int origin;
    float amount;
    float minX, maxX, uvMinX, uvMaxX;
  } cases[] = {
      {FillMethod::Horizontal, 0, 0.5f, 390, 540, 0, 0.5f},
      {FillMethod::Horizontal, 1, 0.25f, 615, 690, 0.75f, 1},
      {FillMethod::Horizontal, 0, 1, 390, 690, 0, 1},
      {FillMethod::Vertical, 0, 0.5f, 390, 690, 0, 1},
  };
  // The full bar is 300 by 60 pixels, x from 390 to 690. A quarter filled from origin 1 keeps the
  // right 75 pixels, 615 to 690, with u from 0.75 to 1, so the picture is cropped and not
  // squeezed.
  for (const auto& k : cases) {
    img.fillMethod = k.m;
    img.fillOrigin = k.origin;
    img.fillAmount = k.amount;
    Overlay2D out;
    ui.Layout(scene);
    ui.Draw(scene, out);
    ASSERT_EQ(out.quads().size(), 1u);
    const Quad2D& q = out.quads()[0];
    EXPECT_NEAR(q.min.x, k.minX, 1e-3f);
    EXPECT_NEAR(q.max.x, k.maxX, 1e-3f);
    EXPECT_NEAR(q.uvMin.x, k.uvMinX, 1e-5f);
    EXPECT_NEAR(q.uvMax.x, k.uvMaxX, 1e-5f);
    if (k.m == FillMethod::Vertical) {
      // Half of the bar's 60 pixels; x and u stay whole.
      EXPECT_NEAR(q.max.y - q.min.y, 30, 1e-3f);
    }
  }
  img.fillAmount = 0;
  Overlay2D out;
  ui.Draw(scene, out);
  // An empty fill adds no quad at all, not one of zero width.
  EXPECT_TRUE(out.quads().empty());

  // A radial fill clears the part of the image past the angle: a quarter leaves the top-right.
  img.fillMethod = FillMethod::Radial360;
  img.fillOrigin = 0;
  img.fillAmount = 0.25f;
  ui.Draw(scene, out);
  // The draw before this left the overlay empty, so this one quad is the radial fill's.
  ASSERT_EQ(out.quads().size(), 1u);
  const Image2D& mask = *out.quads()[0].image;
  // Four bytes a pixel with alpha last. Rows are counted from the bottom, so three quarters of the
  // height is in the upper half.
  auto alphaAt = [&](int x, int y) { return mask.rgba[(static_cast<std::size_t>(y) * mask.width + x) * 4 + 3]; };
  EXPECT_EQ(alphaAt(mask.width * 3 / 4, mask.height * 3 / 4), 255);  // top right
  EXPECT_EQ(alphaAt(mask.width / 4, mask.height * 3 / 4), 0);        // top left
  EXPECT_EQ(alphaAt(mask.width * 3 / 4, mask.height / 4), 0);        // bottom right
}

TEST_F(UiTest, SliderStretchesItsFill) {
  Canvas& c = MakeCanvas();
  GameObject& s = Widget("Progress", c.transform(), {400, 40});
  Slider& slider = s.AddComponent<Slider>();
  // The test never assigns fillRect; the slider has to find the fill among its children by itself.
  GameObject& area = Widget("Fill Area", s.transform(), {0, 0});
  area.GetComponent<RectTransform>()->Stretch();
  GameObject& fill = Widget("Fill", area.transform(), {0, 0});
  fill.GetComponent<RectTransform>()->Stretch();
  float heard = -1;
  slider.onValueChanged = [&](float v) { heard = v; };
  slider.minValue = 0;
  slider.maxValue = 8;
  slider.SetValue(2);
  ui.Layout(scene);
  EXPECT_FLOAT_EQ(heard, 2);
  UiRect r = fill.GetComponent<RectTransform>()->screenRect();
  // 2 out of 0 to 8 is a quarter of the 600 pixel slider, growing from its left edge at 540 - 300
  // = 240.
  EXPECT_NEAR(r.size().x, 600 * 0.25f, 1e-3f);
  EXPECT_NEAR(r.min.x, 240, 1e-3f);
  slider.SetValue(20);  // clamped
  EXPECT_FLOAT_EQ(slider.value, 8);
  slider.wholeNumbers = true;
  // With whole numbers on, 3.4 is rounded to 3.
  slider.SetValue(3.4f);
  EXPECT_FLOAT_EQ(slider.value, 3);
  slider.value = 4;  // written directly: the next layout shows it
  ui.Layout(scene);
  // 4 of 8 is half of 600 pixels.
  EXPECT_NEAR(fill.GetComponent<RectTransform>()->screenRect().size().x, 300, 1e-3f);
}

TEST_F(UiTest, DumpListsActiveWidgets) {
  Canvas& c = MakeCanvas();
  GameObject& l = Widget("CoinText", c.transform(), {200, 50});
  l.AddComponent<Text>().text = "<color=red>12</color>";
  GameObject& hidden = Widget("Hidden", c.transform(), {200, 50});
  hidden.AddComponent<Text>().text = "secret";
  hidden.SetActive(false);
  int n = 0;
  // A button that cannot be pressed is still listed, with its flag, while an inactive object is
  // left out altogether.
  MakeButton("Ok", c.transform(), {10, 10}, {0, 0}, &n).interactable = false;
  nlohmann::json j = nlohmann::json::object();
  DumpUi(scene, j);
  ASSERT_TRUE(j.contains("ui"));
  ASSERT_EQ(j["ui"]["labels"].size(), 1u);
  EXPECT_EQ(j["ui"]["labels"][0]["name"], "CoinText");
  // Both forms are given: the text as written, with its tags, and what a player sees.
  EXPECT_EQ(j["ui"]["labels"][0]["text"], "<color=red>12</color>");
  EXPECT_EQ(j["ui"]["labels"][0]["shown"], "12");
  ASSERT_EQ(j["ui"]["buttons"].size(), 1u);
  EXPECT_EQ(j["ui"]["buttons"][0]["interactable"], false);
}

// Components are found by name, and a field's type says what it holds: one of an enum's values, an
// asset of a named kind, or a reference to another component.
TEST(RegisterUiComponents, MakesWidgetsByNameWithFields) {
  ComponentRegistry r;
  RegisterUiComponents(r);
  for (const char* n : {"Canvas", "RectTransform", "Image", "Text", "Button", "Slider", "CanvasGroup", "SafeAreaFitter"})
    EXPECT_NE(r.Find(n), nullptr) << n;
  const ComponentType* text = r.Find("Text");
  ASSERT_NE(text->Field("alignment"), nullptr);
  EXPECT_EQ(text->Field("alignment")->type->kind, FieldKind::Enum);
  ASSERT_NE(r.Find("Image")->Field("sprite"), nullptr);
  EXPECT_STREQ(r.Find("Image")->Field("sprite")->type->assetKind, "sprite");
  EXPECT_EQ(r.Find("Slider")->Field("fillRect")->type->kind, FieldKind::ComponentRef);
}

}  // namespace
}  // namespace av
