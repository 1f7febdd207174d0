// Layout maths and the widget components.
#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/ui/ui.h"

namespace av {

// ---- layout maths

UiRect AnchoredRect(const UiRect& parent, Vec2 anchorMin, Vec2 anchorMax, Vec2 pivot, Vec2 sizeDelta,
                    Vec2 anchoredPosition) {
  const Vec2 ps = parent.size();
  const Vec2 a0 = parent.min + anchorMin * ps;
  const Vec2 a1 = parent.min + anchorMax * ps;
  // The anchors span a box in the parent and sizeDelta is added to it. In a parent 0..100 wide,
  // anchors 0 and 1 with sizeDelta -20 give width 80; with pivot 0.5 and no offset the pivot sits
  // at 50 and the rectangle runs 10..90.
  const Vec2 size = a1 - a0 + sizeDelta;
  const Vec2 pivotPos = a0 + (a1 - a0) * pivot + anchoredPosition;
  UiRect r;
  r.min = pivotPos - pivot * size;
  r.max = r.min + size;
  return r;
}

float CanvasScaleFactor(Vec2 screen, Vec2 ref, float match) {
  // A size that is zero or negative has no usable ratio or logarithm; 1 also keeps the division in
  // Canvas::size() valid.
  if (ref.x <= 0 || ref.y <= 0 || screen.x <= 0 || screen.y <= 0) return 1;
  match = std::clamp(match, 0.0f, 1.0f);
  // Blending logarithms makes opposite ratios cancel: twice the reference width and half its
  // height at match 0.5 give 2^0 = 1, where a plain average would give 1.25.
  const float lw = std::log2(screen.x / ref.x), lh = std::log2(screen.y / ref.y);
  return std::exp2(lw + (lh - lw) * match);
}

// Turns a pixel area into fractions of the canvas. With a canvas 2000 high, an area at y = 100 of
// height 1800 gives anchors 0.05 and 0.95. An empty canvas yields the full stretch instead of a
// division by zero.
void SafeAreaAnchors(const ScreenRect& a, Vec2 canvas, Vec2& anchorMin, Vec2& anchorMax) {
  if (canvas.x <= 0 || canvas.y <= 0) {
    anchorMin = {0, 0};
    anchorMax = {1, 1};
    return;
  }
  anchorMin = {a.x / canvas.x, a.y / canvas.y};
  anchorMax = {(a.x + a.width) / canvas.x, (a.y + a.height) / canvas.y};
}

std::string FormatCounter(long long value, bool sep) {
  const bool neg = value < 0;
  // Through unsigned so the most negative value has a magnitude.
  unsigned long long mag = neg ? 0ULL - static_cast<unsigned long long>(value) : static_cast<unsigned long long>(value);
  std::string digits = std::to_string(mag);
  std::string out;
  if (neg) out.push_back('-');
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // A comma goes in wherever a multiple of three digits remains: in "1250" that is at i = 1. The
    // test i > 0 keeps "125" from starting with one.
    if (sep && i > 0 && (digits.size() - i) % 3 == 0) out.push_back(',');
    out.push_back(digits[i]);
  }
  return out;
}

// ---- Canvas

Vec2 Canvas::pixelSize() const { return {static_cast<float>(Screen::width()), static_cast<float>(Screen::height())}; }
float Canvas::scaleFactor() const { return CanvasScaleFactor(pixelSize(), referenceResolution, matchWidthOrHeight); }
// Size in canvas units: at a scale factor of 2, 2160 pixels are 1080 units.
Vec2 Canvas::size() const { return pixelSize() / scaleFactor(); }

// ---- RectTransform

UiRect RectTransform::screenRect() const {
  const Transform& t = transform();
  UiRect r;
  bool first = true;
  // Takes all four corners because rotation can put the extremes on any of them. A square turned
  // by 45 degrees has its min and max corners on one vertical line, so those two alone would give
  // a box of no width.
  for (Vec2 c : {rect_.min, rect_.max, Vec2(rect_.min.x, rect_.max.y), Vec2(rect_.max.x, rect_.min.y)}) {
    Vec3 w = t.TransformPoint(Vec3(c, 0));
    Vec2 p(w.x, w.y);
    if (first) r.min = r.max = p;
    r.min = glm::min(r.min, p);
    r.max = glm::max(r.max, p);
    first = false;
  }
  return r;
}

void RectTransform::Stretch() {
  anchorMin = {0, 0};
  anchorMax = {1, 1};
  sizeDelta = {0, 0};
  anchoredPosition = {0, 0};
}

// ---- Graphic

RectTransform* Graphic::rectTransform() const { return GetComponent<RectTransform>(); }

// Places a local rectangle on the output as centre, size and angle. Only the centre goes through
// the full transform; the size takes the absolute scale, so a mirrored object still has a positive
// size. The outputs stay unset when it returns false.
bool Graphic::ScreenQuad(const UiRect& local, const DrawContext& ctx, Vec2& center, Vec2& size,
                         float& rotation) const {
  if (!rectTransform()) return false;
  const Transform& t = transform();
  Vec3 c = t.TransformPoint(Vec3(local.center(), 0));
  Vec3 s = t.lossyScale();
  center = ctx.Map({c.x, c.y});
  size = local.size() * Vec2(std::fabs(s.x), std::fabs(s.y)) * ctx.mapScale;
  rotation = EulerAngles(t.rotation()).z;
  // Makes the angle signed: 350 becomes -10.
  if (rotation > 180) rotation -= 360;
  return true;
}

// ---- Image

void Image::Draw(const DrawContext& ctx) {
  RectTransform* rt = rectTransform();
  if (!rt) return;
  UiRect local = rt->rect();
  Vec2 uvMin{0, 0}, uvMax{1, 1};
  std::shared_ptr<const Image2D> img = sprite.asset ? sprite.asset->image : nullptr;

  if (preserveAspect && img && img->height > 0) {
    const float aspect = static_cast<float>(img->width) / img->height;
    Vec2 sz = local.size();
    // Fits the largest rectangle of the image's aspect inside the local one, centred. A square
    // image in 200 x 100 has 2 > 1, so the height decides and it becomes 100 x 100. The lower
    // bound on the height avoids dividing by zero.
    Vec2 fit = sz.x / std::max(sz.y, 1e-6f) > aspect ? Vec2(sz.y * aspect, sz.y) : Vec2(sz.x, sz.x / aspect);
    Vec2 c = local.center();
    local = {c - fit * 0.5f, c + fit * 0.5f};
  }
  if (imageType == ImageType::Filled) {
    // The linear fills cut the rectangle and the texture range together, so the image is cropped
    // and not squeezed. At 0.25 with origin 1, the last quarter of the rectangle shows texture
    // 0.75..1.
    const float f = std::clamp(fillAmount, 0.0f, 1.0f);
    if (f <= 0) return;
    if (fillMethod == FillMethod::Horizontal) {
      float w = local.size().x * f;
      if (fillOrigin == 1) {
        local.min.x = local.max.x - w;
        uvMin.x = 1 - f;
      } else {
        local.max.x = local.min.x + w;
        uvMax.x = f;
      }
    } else if (fillMethod == FillMethod::Vertical) {
      float h = local.size().y * f;
      if (fillOrigin == 1) {
        local.min.y = local.max.y - h;
        uvMin.y = 1 - f;
      } else {
        local.max.y = local.min.y + h;
        uvMax.y = f;
      }
    } else if (f < 1) {
      // Radial: a copy of the image with the part past the fill angle cleared (clockwise from the
      // origin side: 0 top, 1 right, 2 bottom, 3 left), made again only when the amount changes.
      const float q = std::round(f * 512) / 512;
      const Image2D* src = img.get();
      if (!radial_ || radialSource_ != src || radialAmount_ != q || radialOrigin_ != fillOrigin) {
        auto out = std::make_shared<Image2D>();
        if (src) {
          *out = *src;
        } else {
          // Without a sprite image the angle is cut out of a plain white square, which the tint
          // then colours.
          out->width = out->height = 64;
          out->rgba.assign(64 * 64 * 4, 255);
        }
        const float start = (fillOrigin & 3) * 90.0f;
        for (int y = 0; y < out->height; ++y)
          for (int x = 0; x < out->width; ++x) {
            // Measured from the image centre to the pixel's centre, with y growing upwards.
            // Passing dx first to atan2 makes up 0 and right 90 degrees, so an amount of 0.25 from
            // origin 0 keeps the upper right quarter.
            float dx = (x + 0.5f) / out->width - 0.5f, dy = (y + 0.5f) / out->height - 0.5f;
            // Clockwise angle from straight up.
            float a = std::atan2(dx, dy) * kRad2Deg;
            a = Repeat(a - start, 360);
            if (a > q * 360) out->rgba[(static_cast<std::size_t>(y) * out->width + x) * 4 + 3] = 0;
          }
        // A new image object with a higher version replaces the old one, which is not edited, so
        // quads that already hold it keep their picture.
        out->version = (radial_ ? radial_->version : 0) + 1;
        radial_ = out;
        radialSource_ = src;
        radialAmount_ = q;
        radialOrigin_ = fillOrigin;
      }
      img = radial_;
    }
  }

  const Color tint(color.r, color.g, color.b, color.a * ctx.alpha);
  if (tint.a <= 0) return;
  if (imageType == ImageType::Sliced && img && sprite.asset && sprite.asset->border != Vec4(0)) {
    // Nine cells: corners keep their size, edges stretch one way, the middle both.
    const Vec4 b = sprite.asset->border;  // left, bottom, right, top (pixels = canvas units)
    Vec2 sz = local.size();
    // Borders too wide for the rectangle shrink: 20 + 20 in a width of 20 gives kx = 0.5. The
    // smaller factor serves both axes, so corners keep their proportions.
    float kx = b.x + b.z > sz.x ? sz.x / (b.x + b.z) : 1, ky = b.y + b.w > sz.y ? sz.y / (b.y + b.w) : 1;
    float k = std::min(kx, ky);
    const float xs[4] = {local.min.x, local.min.x + b.x * k, local.max.x - b.z * k, local.max.x};
    const float ys[4] = {local.min.y, local.min.y + b.y * k, local.max.y - b.w * k, local.max.y};
    const float W = static_cast<float>(img->width), H = static_cast<float>(img->height);
    // Texture cuts stay at the full border even when k shrinks the cells, so each corner still
    // shows its whole artwork.
    const float us[4] = {0, b.x / W, 1 - b.z / W, 1};
    const float vs[4] = {0, b.y / H, 1 - b.w / H, 1};
    for (int j = 0; j < 3; ++j)
      for (int i = 0; i < 3; ++i) {
        // Cells without area are left out, such as the middle column when the borders take up the
        // whole width.
        if (xs[i + 1] - xs[i] <= 1e-4f || ys[j + 1] - ys[j] <= 1e-4f) continue;
        Vec2 c, size;
        float rot;
        // Each cell's centre is transformed and all cells share one angle, so the nine pieces stay
        // joined when the image is rotated.
        if (!ScreenQuad({{xs[i], ys[j]}, {xs[i + 1], ys[j + 1]}}, ctx, c, size, rot)) return;
        Quad2D q;
        q.min = c - size * 0.5f;
        q.max = c + size * 0.5f;
        q.uvMin = {us[i], vs[j]};
        q.uvMax = {us[i + 1], vs[j + 1]};
        q.color = tint;
        q.image = img;
        q.rotation = rot;
        ctx.out->Add(q);
      }
    return;
  }

  Vec2 c, size;
  float rot;
  if (!ScreenQuad(local, ctx, c, size, rot)) return;
  Quad2D q;
  q.min = c - size * 0.5f;
  q.max = c + size * 0.5f;
  q.uvMin = uvMin;
  q.uvMax = uvMax;
  q.color = Color(color.r, color.g, color.b, color.a * ctx.alpha);
  q.image = img;
  q.rotation = rot;
  if (q.color.a <= 0 || size.x <= 0 || size.y <= 0) return;
  ctx.out->Add(q);
}

// ---- Text

namespace {
// Pixel sizes used while a label's scale animates are rounded so that a growing label does not make
// a new atlas every frame.
float QuantizedPixels(float px) {
  // Steps are coarse for small and large sizes and one pixel between: 9 gives 8, 30.4 gives 30 and
  // 101 gives 100. The result never drops below 4.
  if (px <= 16) return std::max(4.0f, std::round(px / 4) * 4);
  if (px <= 64) return std::round(px);
  return std::round(px / 4) * 4;
}
}  // namespace

TextSettings Text::Settings(float pixelScale) const {
  TextSettings s;
  s.fontSize = fontSize;
  const int a = static_cast<int>(alignment);
  // The alignment value counts across, then down, in rows of three: 5 gives column 2 and row 1.
  s.hAlign = static_cast<HAlign>(a % 3);
  s.vAlign = static_cast<VAlign>(a / 3);
  s.lineSpacing = lineSpacing;
  s.wrap = wrap;
  s.overflow = overflow;
  s.richText = richText;
  // Alpha stays 1 here because Draw applies it, so fading a label does not force a new layout.
  s.color = Color(color.r, color.g, color.b, 1);
  s.pixelScale = pixelScale;
  return s;
}

// Returns the cached layout, rebuilding it when a compared input has changed. The reference points
// at a member, so its content changes with the next rebuild.
const TextLayout& Text::layout() {
  RectTransform* rt = GetComponent<RectTransform>();
  Vec2 rect = rt ? rt->rect().size() : Vec2(0, 0);
  float scale = std::fabs(transform().lossyScale().x);
  // Font size 20 at scale 1.52 wants 30.4 pixels, rounded to 30, so the pixel scale is 1.5. The
  // floor of 0.01 keeps a label scaled to nothing from asking for zero pixels.
  float pixelScale = fontSize > 0 ? QuantizedPixels(fontSize * std::max(scale, 0.01f)) / fontSize : 1;
  // Packs the options into one number to compare: alignment in the low four bits, then rich text,
  // wrap and overflow above them.
  int flags = static_cast<int>(alignment) | (richText << 4) | (wrap << 5) | (static_cast<int>(overflow) << 6);
  Color rgb(color.r, color.g, color.b, 1);
  if (text != cachedText_ || rect != cachedRect_ || pixelScale != cachedPixelScale_ || fontSize != cachedFontSize_ ||
      flags != cachedFlags_ || rgb != cachedColor_) {
    layout_ = LayoutText(text, rect, Settings(pixelScale));
    cachedText_ = text;
    cachedRect_ = rect;
    cachedPixelScale_ = pixelScale;
    cachedFontSize_ = fontSize;
    cachedFlags_ = flags;
    cachedColor_ = rgb;
  }
  return layout_;
}

bool Text::FirstCharacterTopLeft(Vec2& out) {
  const TextLayout& l = layout();
  Vec2 p;
  if (!l.FirstCharacterTopLeft(p)) return false;
  RectTransform* rt = GetComponent<RectTransform>();
  // The layout measures from the rectangle's min corner, so that corner is added to reach the
  // label's local space.
  out = (rt ? rt->rect().min : Vec2(0, 0)) + p;
  return true;
}

Vec2 Text::preferredSize() {
  RectTransform* rt = GetComponent<RectTransform>();
  // An infinite width means no line is broken, used when wrapping is off or there is no width to
  // wrap to.
  float w = wrap && rt && rt->rect().size().x > 0 ? rt->rect().size().x : std::numeric_limits<float>::infinity();
  return MeasureText(text, Settings(1), w);
}

void Text::Draw(const DrawContext& ctx) {
  RectTransform* rt = GetComponent<RectTransform>();
  if (!rt || text.empty()) return;
  const float alpha = color.a * ctx.alpha;
  if (alpha <= 0) return;
  const TextLayout& l = layout();
  Vec3 o = transform().TransformPoint(Vec3(rt->rect().min, 0));
  float scale = std::fabs(transform().lossyScale().x) * ctx.mapScale;
  // The outline is appended before the letters so that they are drawn over it. Its alpha is
  // multiplied by the label's, so both fade together.
  if (outlineWidth > 0 && outlineColor.a > 0)
    AppendTextOutline(l, ctx.Map({o.x, o.y}), scale,
                      Color(outlineColor.r, outlineColor.g, outlineColor.b, outlineColor.a * alpha),
                      outlineWidth * scale, *ctx.out);
  // White leaves the colours already stored in the layout as they are and adds only the alpha.
  AppendTextQuads(l, ctx.Map({o.x, o.y}), scale, Color(1, 1, 1, alpha), *ctx.out);
}

// ---- events and selectables

int UiEvent::AddListener(Listener l) {
  listeners_.emplace_back(nextId_, std::move(l));
  return nextId_++;
}

void UiEvent::RemoveListener(int id) {
  listeners_.erase(std::remove_if(listeners_.begin(), listeners_.end(), [id](auto& p) { return p.first == id; }),
                   listeners_.end());
}

void UiEvent::Invoke() {
  // A copy: listeners may add or remove listeners, or destroy the button.
  auto copy = listeners_;
  // Because of the copy, a listener removed during this round is still called in it, and one added
  // waits for the next Invoke.
  for (auto& [id, l] : copy)
    if (l) l();
}

// Walks from this object up to the root: one enabled group that is not interactable blocks
// everything below it, while a disabled group has no say.
bool Selectable::IsInteractable() const {
  if (!interactable || !isActiveAndEnabled()) return false;
  for (const Transform* t = &transform(); t; t = t->parent())
    if (auto* g = t->gameObject().GetComponent<CanvasGroup>())
      if (g->enabled() && !g->interactable) return false;
  return true;
}

float Slider::normalizedValue() const {
  if (maxValue == minValue) return 0;
  // Also works for a reversed range: min 10, max 0 and value 2.5 give -7.5 / -10 = 0.75.
  return std::clamp((value - minValue) / (maxValue - minValue), 0.0f, 1.0f);
}

void Slider::SetValue(float v) {
  // std::clamp needs its bounds in order, and minValue may be the larger one.
  float lo = std::min(minValue, maxValue), hi = std::max(minValue, maxValue);
  v = std::clamp(v, lo, hi);
  if (wholeNumbers) v = std::round(v);
  // An unchanged value ends here, so a callback that sets the same value again does not loop.
  if (v == value) return;
  value = v;
  // Value and fill are both up to date before the callback runs, so it can read either.
  ApplyFill();
  if (onValueChanged) onValueChanged(value);
}

void Slider::ApplyFill() {
  RectTransform* fill = fillRect.get();
  if (!fill) {
    // The descendant named "Fill".
    std::vector<Transform*> stack(transform().children().rbegin(), transform().children().rend());
    while (!stack.empty() && !fill) {
      Transform* t = stack.back();
      stack.pop_back();
      if (t->gameObject().name() == "Fill") fill = t->gameObject().GetComponent<RectTransform>();
      for (auto it = t->children().rbegin(); it != t->children().rend(); ++it) stack.push_back(*it);
    }
  }
  if (fill) fill->anchorMax.x = normalizedValue();
}

// ---- SafeAreaFitter

bool SafeAreaFitter::Apply() {
  Transform* child = transform().Find("SafeArea");
  RectTransform* rt = child ? child->gameObject().GetComponent<RectTransform>() : nullptr;
  // Remembered even when there is no child to fit, so Update does not try again each frame until
  // the screen changes.
  lastArea_ = Screen::safeArea();
  lastW_ = Screen::width();
  lastH_ = Screen::height();
  if (!rt) return false;
  Canvas* canvas = GetComponent<Canvas>();
  Vec2 px = canvas ? canvas->pixelSize() : Vec2(static_cast<float>(lastW_), static_cast<float>(lastH_));
  SafeAreaAnchors(lastArea_, px, rt->anchorMin, rt->anchorMax);
  return true;
}

void SafeAreaFitter::Update() {
  if (!(Screen::safeArea() == lastArea_) || Screen::width() != lastW_ || Screen::height() != lastH_) Apply();
}

}  // namespace av
