#pragma once
// An island's colour mood: one main colour from which the fog and the two sky colours (and a few
// platform colours) are derived by hue-saturation-value arithmetic, applied to the render settings
// when the island's template is instantiated.
#include "platform/render/components.h"
#include "platform/scene/registry.h"

namespace av {

enum class ColorizeType { Shade = 0, Complementary = 1, Saturation = 2, FogConvert = 3 };

// Hue, saturation and value, each 0..1 (hue 0 = red, 1/3 = green, 2/3 = blue).
struct Hsv {
  float h = 0, s = 0, v = 0;
};
Hsv RgbToHsv(const Color& c);
// Alpha 1; nothing is clamped: a value above 1 gives components above 1.
Color HsvToRgb(const Hsv& hsv);

class LevelMood : public Component {
 public:
  Color moodMain{0, 0, 0, 0};
  bool autoColorize = true;
  bool fogActive = true;
  float fogDistanceEnd = 400;
  float fogDistanceStart = 75;
  Color fogColor = Color::Black();
  Color skyTopColor = Color::Black();
  Color skyBottomColor = Color::Black();
  Color platformBottom = Color::Black();
  Color platformLine = Color::Black();
  Color platformMiddle = Color::Black();
  Color platformMiddleSet{0, 0, 0, 0};
  Color platformTop = Color::Black();
  Color ground{0.5f, 0.5f, 0.5f, 1};
  AV_FIELDS(LevelMood, moodMain, autoColorize, fogActive, fogDistanceEnd, fogDistanceStart, fogColor, skyTopColor,
            skyBottomColor, platformBottom, platformLine, platformMiddle, platformMiddleSet, platformTop, ground)

  // The sky material's gradient colours: bottom and top.
  static constexpr const char* Color1 = "_Color1";
  static constexpr const char* Color2 = "_Color2";

  // Derives the colours (when autoColorize) and applies fog and sky.
  void Awake() override;

  // Paints the first material of `item`'s renderer (its own copy) in the line colour: "_Color" the
  // line colour, "_ColorDimCurve" and "_OutlineColor" the line colour at half its value.
  void SetXObject(GameObject& item);

 private:
  Color AutoColorize(ColorizeType cType, float cPower) const;
  static Color ShadeIt(const Color& colorH, float sPower);
};

}  // namespace av

AV_ENUM_NAMES(av::ColorizeType, {"Shade", 0}, {"Complementary", 1}, {"Saturation", 2}, {"FogConvert", 3});
