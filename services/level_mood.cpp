/*
 * Converts colours between RGB and HSV and uses that to derive a whole palette from one main
 * colour. Awake fills in the palette first and then copies fog and sky colours into the global
 * render settings, so the last mood to wake decides them. SetXObject later paints objects with the
 * line colour, and so relies on Awake having run.
 */
#include "services/level_mood.h"

#include <algorithm>
#include <cmath>

#include "platform/render/material.h"

namespace av {

Hsv RgbToHsv(const Color& c) {
  const float mx = std::max({c.r, c.g, c.b});
  const float mn = std::min({c.r, c.g, c.b});
  const float d = mx - mn;
  Hsv out;
  out.v = mx;
  out.s = mx > 0 ? d / mx : 0;
  if (d <= 0) return out;  // grey: no hue
  float h;
  if (mx == c.r)
    h = (c.g - c.b) / d;
  else if (mx == c.g)
    h = 2 + (c.b - c.r) / d;
  else
    h = 4 + (c.r - c.g) / d;
  // The hue was counted in sixths of the circle. Red 1, green 0, blue 0.5 gives -0.5 / 6, about
  // -0.083, which wraps to 0.917.
  h /= 6;
  if (h < 0) h += 1;
  out.h = h;
  return out;
}

Color HsvToRgb(const Hsv& hsv) {
  const float v = hsv.v, s = hsv.s;
  if (s == 0) return {v, v, v, 1};
  // Dropping the whole part lets any hue wrap round. Hue 0.25 at full saturation and value gives
  // h6 = 1.5, so i = 1, f = 0.5 and the colour (0.5, 1, 0).
  const float h6 = (hsv.h - std::floor(hsv.h)) * 6;
  const int i = static_cast<int>(std::floor(h6)) % 6;
  const float f = h6 - std::floor(h6);
  const float p = v * (1 - s), q = v * (1 - s * f), t = v * (1 - s * (1 - f));
  switch (i) {
    case 0: return {v, t, p, 1};
    case 1: return {q, v, p, 1};
    case 2: return {p, v, t, 1};
    case 3: return {p, q, v, 1};
    case 4: return {t, p, v, 1};
    default: return {v, p, q, 1};
  }
}

Color LevelMood::AutoColorize(ColorizeType cType, float cPower) const {
  if (!autoColorize) return Color::Black();
  const Hsv m = RgbToHsv(moodMain);
  switch (cType) {
    // Power divides, so 4 leaves a quarter of the value; it must not be zero.
    case ColorizeType::Shade: return HsvToRgb({m.h, m.s, m.v / cPower});
    case ColorizeType::Complementary: return moodMain;
    case ColorizeType::Saturation: return HsvToRgb({m.h, m.s / cPower, m.v});
    // Ignores cPower. A main value of 1 becomes 1.25, brighter than the usual range.
    case ColorizeType::FogConvert: return HsvToRgb({m.h, m.s * 0.5f, m.v * 1.25f});
  }
  return Color::Black();
}

Color LevelMood::ShadeIt(const Color& colorH, float sPower) {
  const Hsv c = RgbToHsv(colorH);
  return HsvToRgb({c.h, c.s, c.v / sPower});
}

void LevelMood::Awake() {
  platformMiddleSet = moodMain;
  if (autoColorize) {
    skyTopColor = moodMain;
    skyBottomColor = AutoColorize(ColorizeType::Saturation, 3.5f);
    fogColor = AutoColorize(ColorizeType::FogConvert, 1);
    platformBottom = AutoColorize(ColorizeType::Shade, 4);
    platformLine = AutoColorize(ColorizeType::Shade, 7);
    platformTop = AutoColorize(ColorizeType::Saturation, 3.5f);
  }
  // The sky is dereferenced below, so one has to exist by then.
  if (!RenderSettings::skybox()) RenderSettings::Reset();  // puts the default sky back
  RenderSettings::fog = fogActive;
  RenderSettings::fogColor = fogColor;
  RenderSettings::fogEndDistance = fogDistanceEnd;
  RenderSettings::fogStartDistance = fogDistanceStart;
  auto& sky = RenderSettings::skybox();
  sky->SetColor(Color2, skyTopColor);
  sky->SetColor(Color1, skyBottomColor);
}

void LevelMood::SetXObject(GameObject& item) {
  auto* renderer = item.GetComponent<MeshRenderer>();
  if (!renderer) return;
  Material& m = renderer->instanceMaterial();
  const Color dim = ShadeIt(platformLine, 2);
  m.SetColor("_Color", platformLine);
  m.SetColor("_ColorDimCurve", dim);
  m.SetColor("_OutlineColor", dim);
}

}  // namespace av
