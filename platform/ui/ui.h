#pragma once
// The screen interface: canvases, rectangle layout, the safe area, images, labels, buttons, sliders
// and canvas groups, and the UiSystem that lays them out, routes the pointer to them and fills the
// screen overlay.
//
// Coordinates. A canvas object's Transform sits at the screen centre in pixels with a uniform scale
// of the canvas scale factor, so a widget's local units are canvas units (720 x 1280 reference) and
// its Transform's world position is its pivot in screen pixels (origin bottom left, y up). Moving a
// widget's Transform (a tween, game code) moves its anchored position; its scale and z rotation
// scale and turn what is drawn and hit.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "platform/input/screen.h"
#include "platform/render/draw2d.h"
#include "platform/scene/registry.h"
#include "platform/scene/scene.h"
#include "platform/text/text.h"
#include "platform/ui/sprite.h"

namespace av {

// ---- layout maths

// A rectangle by its corners (min bottom left).
struct UiRect {
  Vec2 min{0, 0}, max{0, 0};
  Vec2 size() const { return max - min; }
  Vec2 center() const { return (min + max) * 0.5f; }
  bool Contains(Vec2 p) const { return p.x >= min.x && p.x <= max.x && p.y >= min.y && p.y <= max.y; }
};

// Where a child's rectangle lands inside its parent's rectangle (both in the parent's local space).
UiRect AnchoredRect(const UiRect& parent, Vec2 anchorMin, Vec2 anchorMax, Vec2 pivot, Vec2 sizeDelta,
                    Vec2 anchoredPosition);
// The scale from canvas units to pixels: matching the width (match 0), the height (match 1) or a
// logarithmic blend in between.
float CanvasScaleFactor(Vec2 screenSize, Vec2 referenceResolution, float matchWidthOrHeight);
// The anchors that make a full-canvas child cover exactly the safe area.
void SafeAreaAnchors(const ScreenRect& safeArea, Vec2 canvasPixelSize, Vec2& anchorMin, Vec2& anchorMax);
// "1234567" or "1,234,567"; negative numbers keep their sign.
std::string FormatCounter(long long value, bool thousandsSeparators);

// ---- components

class RectTransform;
struct UiLayout;

// A screen canvas (overlay). Its object's rectangle is the whole screen in canvas units.
class Canvas : public Component {
 public:
  Vec2 referenceResolution{720, 1280};
  float matchWidthOrHeight = 0;  // 0: match width, 1: match height
  int sortingOrder = 0;          // higher draws on top; equal: creation order
  AV_FIELDS(Canvas, referenceResolution, matchWidthOrHeight, sortingOrder)

  float scaleFactor() const;          // pixels per canvas unit on the current screen
  Vec2 size() const;                  // canvas units
  Vec2 pixelSize() const;             // pixels (the screen)
};

class RectTransform : public Component {
 public:
  Vec2 anchorMin{0.5f, 0.5f};
  Vec2 anchorMax{0.5f, 0.5f};
  Vec2 pivot{0.5f, 0.5f};
  Vec2 sizeDelta{100, 100};
  Vec2 anchoredPosition{0, 0};
  AV_FIELDS(RectTransform, anchorMin, anchorMax, pivot, sizeDelta, anchoredPosition)

  // The rectangle in its own local space (the pivot is the origin), from the last layout.
  const UiRect& rect() const { return rect_; }
  // The screen rectangle in pixels (the axis-aligned bounds of the drawn rectangle).
  UiRect screenRect() const;
  // Sets anchors to stretch over the parent with no margins.
  void Stretch();

 private:
  friend struct UiLayout;
  UiRect rect_;
  Vec3 written_{0, 0, 0};  // the local position the last layout wrote
  bool laidOut_ = false;
};

// A drawable widget.
class Graphic : public Component {
 public:
  Color color = Color::White();
  bool raycastTarget = true;

  // Appends quads for this widget, already in screen pixels.
  struct DrawContext {
    Overlay2D* out;
    float alpha;              // canvas groups' product
    Vec2 mapOffset{0, 0};     // pixels -> pixels (the press scale of buttons above)
    float mapScale = 1;
    Vec2 Map(Vec2 p) const { return mapOffset + p * mapScale; }
  };
  virtual void Draw(const DrawContext&) {}

 protected:
  // The drawn rectangle of a local rectangle of this object: centre and size in pixels and the
  // rotation in degrees (counter-clockwise). False without a RectTransform.
  bool ScreenQuad(const UiRect& local, const DrawContext& ctx, Vec2& center, Vec2& size, float& rotation) const;
  RectTransform* rectTransform() const;
};

enum class ImageType {
  Simple,
  Filled,
  Sliced,  // the sprite's border stays unstretched (rounded panels of any size)
};
enum class FillMethod { Horizontal, Vertical, Radial360 };

class Image : public Graphic {
 public:
  AssetRef<Sprite> sprite;  // empty: a solid colour
  ImageType imageType = ImageType::Simple;
  FillMethod fillMethod = FillMethod::Horizontal;
  float fillAmount = 1;
  int fillOrigin = 0;       // horizontal: 0 left, 1 right; vertical: 0 bottom, 1 top; radial: 0 top
  bool preserveAspect = false;
  AV_FIELDS(Image, color, raycastTarget, sprite, imageType, fillMethod, fillAmount, fillOrigin, preserveAspect)

  void SetSprite(std::shared_ptr<const Sprite> s) {
    sprite.asset = std::move(s);
    sprite.path = sprite.asset ? sprite.asset->name : std::string();
  }
  void Draw(const DrawContext&) override;

 private:
  std::shared_ptr<Image2D> radial_;  // radial fills: the sprite masked at radialAmount_
  const Image2D* radialSource_ = nullptr;
  float radialAmount_ = -1;
  int radialOrigin_ = -1;
};

enum class TextAnchor {
  UpperLeft, UpperCenter, UpperRight, MiddleLeft, MiddleCenter, MiddleRight, LowerLeft, LowerCenter, LowerRight
};

// A rich-text label.
class Text : public Graphic {
 public:
  std::string text;
  float fontSize = 36;
  TextAnchor alignment = TextAnchor::MiddleCenter;
  bool richText = true;
  bool wrap = true;
  TextOverflow overflow = TextOverflow::Overflow;
  float lineSpacing = 1;
  // A dark edge around the letters keeps a label readable over any ground (width in canvas units;
  // 0: none). Its alpha follows the label's.
  Color outlineColor = Color::Clear();
  float outlineWidth = 0;
  AV_FIELDS(Text, text, color, raycastTarget, fontSize, alignment, richText, wrap, overflow, lineSpacing,
            outlineColor, outlineWidth)

  Text() { raycastTarget = false; }
  void SetText(std::string t) { text = std::move(t); }
  // The layout of the current text in the current rectangle (laid out again when either changed).
  const TextLayout& layout();
  // The top-left corner of the first visible character of the first line, in the label's own local
  // space (canvas units, the pivot is the origin). False when the label shows nothing visible.
  bool FirstCharacterTopLeft(Vec2& out);
  // The size the text needs in canvas units (wrapped at the rectangle's width when wrapping).
  Vec2 preferredSize();
  void Draw(const DrawContext&) override;

 private:
  TextSettings Settings(float pixelScale) const;
  TextLayout layout_;
  std::string cachedText_;
  Vec2 cachedRect_{-1, -1};
  float cachedPixelScale_ = -1;
  float cachedFontSize_ = -1;
  int cachedFlags_ = -1;
  Color cachedColor_ = Color::Clear();
};

// Click listeners.
class UiEvent {
 public:
  using Listener = std::function<void()>;
  int AddListener(Listener l);       // returns an id for RemoveListener
  void RemoveListener(int id);
  void RemoveAllListeners() { listeners_.clear(); }
  // Calls every listener (a listener added during the call runs from the next call on).
  void Invoke();
  std::size_t listenerCount() const { return listeners_.size(); }

 private:
  std::vector<std::pair<int, Listener>> listeners_;
  int nextId_ = 1;
};

// Something the pointer can press.
class Selectable : public Component {
 public:
  bool interactable = true;
  bool IsInteractable() const;  // its own flag and every canvas group above it
  bool pressed() const { return pressed_; }

 private:
  friend class UiSystem;
  bool pressed_ = false;
};

// A press and release inside the button clicks it.
class Button : public Selectable {
 public:
  float pressScale = 0.94f;  // drawn scale while held (1: none)
  UiEvent onClick;
  AV_FIELDS(Button, interactable, pressScale)
};

// A value between minValue and maxValue shown by a fill child stretched to the value's fraction.
class Slider : public Selectable {
 public:
  float minValue = 0, maxValue = 1;
  float value = 0;
  bool wholeNumbers = false;
  Weak<RectTransform> fillRect;  // empty: the descendant named "Fill"
  AV_FIELDS(Slider, interactable, minValue, maxValue, value, wholeNumbers, fillRect)

  float normalizedValue() const;
  void SetValue(float v);  // clamped (and rounded for whole numbers); listeners hear changes
  std::function<void(float)> onValueChanged;
  // Stretches the fill to the value (the UiSystem calls it before each layout).
  void ApplyFill();
};

// Fades and blocks everything below it.
class CanvasGroup : public Component {
 public:
  float alpha = 1;
  bool interactable = true;
  bool blocksRaycasts = true;
  AV_FIELDS(CanvasGroup, alpha, interactable, blocksRaycasts)
};

// Keeps the direct child "SafeArea" of its canvas inside the screen's safe area.
class SafeAreaFitter : public Component {
 public:
  void Awake() override { Apply(); }
  void Update() override;
  // Sets the "SafeArea" child's anchors from the safe area; false when there is no such child.
  bool Apply();

 private:
  ScreenRect lastArea_{};
  int lastW_ = 0, lastH_ = 0;
};

// ---- the system

class UiSystem : public SceneSystem {
 public:
  void SetOverlay(Overlay2D* overlay) { overlay_ = overlay; }
  Overlay2D* overlay() const { return overlay_; }

  // Reads the primary pointer (GameInput(); add this system after the InputSystem) and delivers
  // presses and releases.
  void BeginFrame(Scene& scene) override;
  // Lays out and fills the overlay (cleared first).
  void EndFrame(Scene& scene) override;

  // Layout of every canvas, from the canvas down.
  void Layout(Scene& scene);
  // Fills `out` with the quads of every active canvas (does not clear it).
  void Draw(Scene& scene, Overlay2D& out);

  // Pointer routing, also usable directly: a press at `pixel` picks the topmost raycast target
  // under it and presses the nearest interactable Selectable above it; a release clicks a pressed
  // button when the release is still over it.
  void PointerDown(Scene& scene, Vec2 pixel);
  void PointerUp(Scene& scene, Vec2 pixel);
  // The topmost raycast-target widget under the pixel (nullptr: none).
  Graphic* Raycast(Scene& scene, Vec2 pixel);
  // Whether a raycast-target widget lies under this frame's pointer position (looked up when asked).
  bool IsPointerOverWidget();
  bool IsOverWidget(Scene& scene, Vec2 pixel) { return Raycast(scene, pixel) != nullptr; }

  // The centre in pixels of the active widget named `name` (buttons first, then any object with a
  // rectangle), for scripted taps. Nothing when no active widget has that name.
  std::optional<Vec2> WidgetCenter(Scene& scene, std::string_view name);

 private:
  Overlay2D* overlay_ = nullptr;
  Weak<Selectable> pressed_;
  Scene* pointerScene_ = nullptr;
  Vec2 pointer_{0, 0};
};

// Registers Canvas, RectTransform, Image, Text, Button, Slider, CanvasGroup, SafeAreaFitter.
void RegisterUiComponents(ComponentRegistry& registry);
// Adds "ui": {"labels": [{"name", "text"}], "buttons": [{"name", "interactable"}],
// "images": [{"name", "sprite", "alpha"}], "sliders": [{"name", "value"}]} of active widgets.
void DumpUi(Scene& scene, nlohmann::json& out);

}  // namespace av

AV_ENUM_NAMES(av::ImageType, {"Simple", 0}, {"Filled", 1}, {"Sliced", 2});
AV_ENUM_NAMES(av::FillMethod, {"Horizontal", 0}, {"Vertical", 1}, {"Radial360", 2});
AV_ENUM_NAMES(av::TextAnchor, {"UpperLeft", 0}, {"UpperCenter", 1}, {"UpperRight", 2}, {"MiddleLeft", 3},
              {"MiddleCenter", 4}, {"MiddleRight", 5}, {"LowerLeft", 6}, {"LowerCenter", 7},
              {"LowerRight", 8});
AV_ENUM_NAMES(av::TextOverflow, {"Overflow", 0}, {"Truncate", 1});
