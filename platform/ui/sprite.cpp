// Procedural icons: each is a few filled distance shapes, blended back to front with one pixel of
// anti-aliasing at every edge.
#include "platform/ui/sprite.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <functional>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/text/text.h"

namespace av {
namespace {

using Sdf = std::function<float(Vec2)>;  // distance in icon units ([-1, 1] across the short side)

float Len(Vec2 v) { return std::sqrt(v.x * v.x + v.y * v.y); }

// Sets the sign rule for all shapes here: negative inside, zero on the edge, positive outside. The
// lambda captures by value, so the shape may outlive the arguments it was built from.
Sdf CircleS(Vec2 c, float r) {
  return [=](Vec2 p) { return Len(p - c) - r; };
}
Sdf EllipseS(Vec2 c, Vec2 r) {
  // A cheap approximation, good enough for soft shapes.
  return [=](Vec2 p) {
    // Squeezes the ellipse to a unit circle, then scales back by the smaller radius so the result
    // never overstates the distance, which Cover() needs. With radii 0.3 and 0.42, a point 0.84 up
    // the long axis gives k = 2 and 0.3, while the true distance is 0.42.
    Vec2 q = (p - c) / r;
    float k = Len(q);
    return (k - 1) * std::min(r.x, r.y);
  };
}
// The band reaches `halfWidth` to both sides of `r`: radius 0.58 with 0.045 covers 0.535 to 0.625.
Sdf RingS(Vec2 c, float r, float halfWidth) {
  return [=](Vec2 p) { return std::fabs(Len(p - c) - r) - halfWidth; };
}
// `half` is the full half size with the rounding included, so a larger radius cuts the corners and
// does not widen the box. At the centre of a 0.5 by 0.18 box with radius 0.06, d is (-0.44, -0.12)
// and the result is -0.12 - 0.06 = -0.18, the distance to the nearest side.
Sdf BoxS(Vec2 c, Vec2 half, float radius) {
  return [=](Vec2 p) {
    Vec2 d = glm::abs(p - c) - half + Vec2(radius);
    Vec2 m = glm::max(d, Vec2(0));
    return Len(m) + std::min(std::max(d.x, d.y), 0.0f) - radius;
  };
}
// The outline of a rounded box, `halfWidth` thick.
Sdf RingBoxS(Vec2 c, Vec2 half, float radius, float halfWidth) {
  Sdf box = BoxS(c, half, radius);
  return [box, halfWidth](Vec2 q) { return std::fabs(box(q)) - halfWidth; };
}

// A line with round ends that reach `r` past both points. The points must differ, since the
// squared length of the segment is a divisor.
Sdf SegmentS(Vec2 a, Vec2 b, float r) {
  return [=](Vec2 p) {
    Vec2 pa = p - a, ba = b - a;
    // The nearest point on the endless line, held between the two ends; without the clamp the
    // segment would run on for ever.
    float h = std::clamp(glm::dot(pa, ba) / glm::dot(ba, ba), 0.0f, 1.0f);
    return Len(pa - ba * h) - r;
  };
}
// Any simple polygon (counter-clockwise or not).
Sdf PolygonS(std::vector<Vec2> v) {
  return [v = std::move(v)](Vec2 p) {
    // Starts from the squared distance to the first corner, so the list must not be empty.
    // Distances stay squared until the end, which needs one square root only.
    float d = glm::dot(p - v[0], p - v[0]);
    float s = 1;
    // `j` trails `i` by one and starts at the last corner, so the closing edge is measured too.
    for (std::size_t i = 0, j = v.size() - 1; i < v.size(); j = i, ++i) {
      Vec2 e = v[j] - v[i], w = p - v[i];
      Vec2 b = w - e * std::clamp(glm::dot(w, e) / glm::dot(e, e), 0.0f, 1.0f);
      d = std::min(d, glm::dot(b, b));
      bool c1 = p.y >= v[i].y, c2 = p.y < v[j].y, c3 = e.x * w.y > e.y * w.x;
      // Flips the sign for every edge that crosses the horizontal ray to the right of p, whether
      // it runs up or down; an odd number of crossings means inside. The >= and < pair counts a
      // corner level with p once, not twice.
      if ((c1 && c2 && c3) || (!c1 && !c2 && !c3)) s = -s;
    }
    return s * std::sqrt(d);
  };
}
// The smaller distance wins. Deep inside an overlap this is only a bound, which is enough for
// filling and for Grow().
Sdf Union(Sdf a, Sdf b) {
  return [=](Vec2 p) { return std::min(a(p), b(p)); };
}
Sdf Intersect(Sdf a, Sdf b) {
  return [=](Vec2 p) { return std::max(a(p), b(p)); };
}
// Moves the edge outward by `by`. Outlines come from this: the grown shape is painted in the line
// colour, then the shape itself on top, which leaves a rim of that width.
Sdf Grow(Sdf a, float by) {
  return [=](Vec2 p) { return a(p) - by; };
}
Sdf HalfPlaneAbove(float y) {
  return [=](Vec2 p) { return y - p.y; };
}

// The parse result is not checked, so this is for colour literals written in the code.
Color Hex(const char* h) {
  Color c;
  ParseHtmlColor(h, c);
  return c;
}

// A float RGBA canvas with straight-alpha "over" blending.
class Painter {
 public:
  // Starts as transparent black; Finish() takes that value to mean that nothing was painted on the
  // pixel.
  Painter(int w, int h, bool everyPixel) : w_(w), h_(h), everyPixel_(everyPixel), px_(static_cast<std::size_t>(w) * h, Vec4(0)) {
    // Pixels per icon unit, taken from the short side so that circles stay round. A 256 by 128
    // image has 64, so x runs from -2 to 2 and y from -1 to 1.
    unit_ = std::min(w, h) * 0.5f;
  }
  // Fills the shape. Distances are in icon units; one pixel of the edge is blended.
  void Fill(const Sdf& shape, Color c) {
    Cover(shape, [&](int x, int y, Vec2, float cover) { Blend(px_[static_cast<std::size_t>(y) * w_ + x], c, cover); });
  }
  // A vertical gradient inside the shape.
  void FillGradient(const Sdf& shape, Color bottom, Color top, float y0, float y1) {
    Cover(shape, [&](int x, int y, Vec2 p, float cover) {
      // Below y0 the colour is `bottom`, above y1 it is `top`. The two heights must differ, as
      // their gap is the divisor.
      float t = std::clamp((p.y - y0) / (y1 - y0), 0.0f, 1.0f);
      Blend(px_[static_cast<std::size_t>(y) * w_ + x], Lerp(bottom, top, t), cover);
    });
  }
  // How far the image reaches from its centre in icon units: (2, 1) for 256 by 128. Shapes that
  // fill the whole image are sized from it.
  Vec2 halfExtent() const { return {w_ * 0.5f / unit_, h_ * 0.5f / unit_}; }
  std::shared_ptr<Image2D> Finish() const {
    auto img = std::make_shared<Image2D>();
    img->width = w_;
    img->height = h_;
    img->rgba.resize(px_.size() * 4);
    // Fully transparent pixels take the colour of the shape next to them, so linear filtering does
    // not darken the edges.
    std::vector<Vec4> px = px_;
    // Two passes carry the colour two pixels out. Each reads `px` and writes `next`, so a colour
    // moves just one pixel per pass whatever the scan order.
    for (int pass = 0; pass < 2; ++pass) {
      std::vector<Vec4> next = px;
      for (int y = 0; y < h_; ++y)
        for (int x = 0; x < w_; ++x) {
          Vec4& v = next[static_cast<std::size_t>(y) * w_ + x];
          // Leaves alone what was painted or already coloured by the first pass.
          if (v.w > 0 || Vec3(v) != Vec3(0)) continue;
          const int dx[] = {1, -1, 0, 0}, dy[] = {0, 0, 1, -1};
          for (int k = 0; k < 4; ++k) {
            int nx = x + dx[k], ny = y + dy[k];
            if (nx < 0 || ny < 0 || nx >= w_ || ny >= h_) continue;
            const Vec4& n = px[static_cast<std::size_t>(ny) * w_ + nx];
            if (n.w > 0 || Vec3(n) != Vec3(0)) {
              // Takes the first coloured neighbour, without averaging. Alpha stays 0, so the
              // visible shape does not grow.
              v = Vec4(Vec3(n), 0);
              break;
            }
          }
        }
      px.swap(next);
    }
    for (std::size_t i = 0; i < px.size(); ++i)
      for (int k = 0; k < 4; ++k)
        img->rgba[i * 4 + k] = static_cast<std::uint8_t>(std::lround(std::clamp(px[i][k], 0.0f, 1.0f) * 255));
    return img;
  }

 private:
  // Calls `each(x, y, p, cover)` for every pixel the shape covers at all. Every shape here is a
  // distance bound that changes by at most one unit per unit moved, so one distance at a tile's
  // centre tells whether the whole tile is outside (skipped) or inside (fully covered) the shape;
  // only tiles on an edge are measured pixel by pixel. The result is the same as measuring every pixel.
  template <class Each>
  void Cover(const Sdf& shape, Each&& each) const {
    // When every pixel is wanted, one tile spans the image and both shortcuts below are off, so
    // each pixel is measured.
    const int kTile = everyPixel_ ? std::max(w_, h_) : 8;
    for (int ty = 0; ty < h_; ty += kTile)
      for (int tx = 0; tx < w_; tx += kTile) {
        const int x1 = std::min(tx + kTile, w_), y1 = std::min(ty + kTile, h_);
        const Vec2 centre{((tx + x1) * 0.5f - w_ * 0.5f) / unit_, ((ty + y1) * 0.5f - h_ * 0.5f) / unit_};
        // The farthest pixel centre from the tile's centre, plus a pixel of margin for rounding.
        const float reach = std::sqrt(float((x1 - tx - 1) * (x1 - tx - 1) + (y1 - ty - 1) * (y1 - ty - 1))) * 0.5f + 1.0f;
        // From icon units to pixels, to compare with `reach`.
        const float dc = shape(centre) * unit_;
        // For a full 8 by 8 tile, reach is about 5.95, so it is skipped from 6.45 pixels outside.
        // Its farthest pixel centre is 4.95 from the middle and so still at least 1.5 pixels out,
        // well past the half pixel where cover ends. A new shape whose distance changes faster
        // than one per unit would lose tiles here.
        if (!everyPixel_ && dc >= reach + 0.5f) continue;
        const bool inside = !everyPixel_ && dc <= -(reach + 0.5f);
        for (int y = ty; y < y1; ++y)
          for (int x = tx; x < x1; ++x) {
            const Vec2 p = ToIcon(x, y);
            // Half cover right on the edge, falling to none half a pixel outside and rising to
            // full half a pixel inside. A centre 0.25 pixels outside gets 0.25.
            const float cover = inside ? 1.0f : std::clamp(0.5f - shape(p) * unit_, 0.0f, 1.0f);
            if (cover <= 0) continue;
            each(x, y, p, cover);
          }
      }
  }
  Vec2 ToIcon(int x, int y) const {  // pixel centre, y up (row 0 is the bottom row)
    return {(x + 0.5f - w_ * 0.5f) / unit_, (y + 0.5f - h_ * 0.5f) / unit_};
  }
  // Colour is stored unmultiplied, so the mix is divided by the resulting alpha. An opaque colour
  // at cover 0.5 over an empty pixel gives alpha 0.5 and the colour unchanged, not darkened.
  static void Blend(Vec4& dst, Color c, float cover) {
    float a = c.a * cover;
    float outA = a + dst.w * (1 - a);
    // Keeps the division below from dividing by zero when both layers are transparent.
    if (outA <= 0) return;
    Vec3 rgb = (Vec3(c.r, c.g, c.b) * a + Vec3(dst) * dst.w * (1 - a)) / outA;
    dst = Vec4(rgb, outA);
  }
  int w_, h_;
  bool everyPixel_;
  float unit_;
  std::vector<Vec4> px_;
};

struct Palette {
  Color main, second, line;
};

// A colour set in the description wins over the shape's own default. `line` has a default as well,
// so a shape whose outline is optional has to test d.outline itself.
Palette Colors(const IconDesc& d, const char* main, const char* second, const char* line) {
  return {d.color.value_or(Hex(main)), d.secondary.value_or(Hex(second)), d.outline.value_or(Hex(line))};
}

std::vector<Vec2> StarPoints(float outer, float inner, Vec2 c) {
  std::vector<Vec2> v;
  // Ten corners 36 degrees apart, starting straight up at 90: even ones on the outer radius, odd
  // ones on the inner, the first of those at 126.
  for (int i = 0; i < 10; ++i) {
    float a = (90.0f + i * 36.0f) * kDeg2Rad;
    float r = i % 2 == 0 ? outer : inner;
    v.push_back(c + Vec2(std::cos(a), std::sin(a)) * r);
  }
  return v;
}

// Later fills cover earlier ones, so the order within a case is part of the picture. A shape
// without a case leaves the image transparent.
void Paint(Painter& p, const IconDesc& d) {
  const float ow = 0.07f;  // outline width in icon units
  switch (d.shape) {
    case IconShape::Coin: {
      Palette c = Colors(d, "#FFC928", "#E09A12", "#7A4A08");
      p.Fill(CircleS({0, 0}, 0.96f), c.line);
      p.Fill(CircleS({0, 0}, 0.96f - ow), c.second);
      // The face sits 0.06 above the centre, so the darker rim shows 0.17 wide at the bottom but
      // only 0.05 at the top, which reads as thickness.
      p.Fill(CircleS({0, 0.06f}, 0.78f), c.main);
      p.Fill(RingS({0, 0.06f}, 0.58f, 0.045f), c.second);
      // The shine is clipped to the face, or its circle would spill over the rim.
      p.Fill(Intersect(CircleS({0, 0.06f}, 0.74f), CircleS({-0.35f, 0.45f}, 0.45f)), Color(1, 1, 1, 0.35f));
      // A raised mark in the middle: a small star.
      p.Fill(PolygonS(StarPoints(0.36f, 0.15f, {0, 0.04f})), c.second);
      break;
    }
    case IconShape::WoodLog: {
      Palette c = Colors(d, "#9A5E2E", "#E8B878", "#4A2A12");
      Sdf body = BoxS({-0.12f, 0}, {0.7f, 0.42f}, 0.2f);
      Sdf end = EllipseS({0.55f, 0}, {0.3f, 0.42f});
      // One outline around both parts together, so no line is drawn where they join.
      p.Fill(Grow(Union(body, end), ow), c.line);
      p.Fill(body, c.main);
      p.Fill(SegmentS({-0.7f, 0.16f}, {0.2f, 0.16f}, 0.025f), c.line);
      p.Fill(SegmentS({-0.55f, -0.14f}, {0.3f, -0.14f}, 0.025f), c.line);
      // Painted after the body and the grain lines, because it has to cover the body's right end.
      p.Fill(end, c.second);
      p.Fill(RingS({0.55f, 0}, 0.17f, 0.025f), Lerp(c.second, c.line, 0.5f));
      p.Fill(CircleS({0.55f, 0}, 0.05f), Lerp(c.second, c.line, 0.5f));
      break;
    }
    case IconShape::Stone: {
      Palette c = Colors(d, "#9AA3AD", "#C9D0D6", "#3E444A");
      std::vector<Vec2> rock = {{-0.85f, -0.5f}, {-0.7f, 0.25f}, {-0.25f, 0.7f}, {0.4f, 0.62f},
                                {0.86f, 0.1f}, {0.72f, -0.55f}, {0.05f, -0.72f}};
      Sdf shape = PolygonS(rock);
      p.Fill(Grow(shape, ow), c.line);
      p.Fill(shape, c.main);
      p.Fill(PolygonS({{-0.55f, 0.15f}, {-0.2f, 0.52f}, {0.3f, 0.45f}, {0.05f, 0.05f}}), c.second);
      p.Fill(PolygonS({{0.3f, -0.2f}, {0.7f, -0.45f}, {0.1f, -0.6f}}), Lerp(c.main, c.line, 0.35f));
      break;
    }
    case IconShape::Lock: {
      Palette c = Colors(d, "#F2B530", "#8A8F96", "#3A2A10");
      // Half a ring above y = 0.25, carried down by two legs of the same thickness at the ring's
      // radius. The legs end below the body's top at 0.08, and the body is painted later and hides
      // their ends.
      Sdf shackle = Union(Intersect(RingS({0, 0.25f}, 0.38f, 0.1f), HalfPlaneAbove(0.25f)),
                          Union(SegmentS({-0.38f, 0.25f}, {-0.38f, -0.1f}, 0.1f),
                                SegmentS({0.38f, 0.25f}, {0.38f, -0.1f}, 0.1f)));
      Sdf body = BoxS({0, -0.42f}, {0.66f, 0.5f}, 0.14f);
      p.Fill(Grow(Union(shackle, body), ow), c.line);
      p.Fill(shackle, c.second);
      p.Fill(body, c.main);
      Sdf hole = Union(CircleS({0, -0.3f}, 0.13f), PolygonS({{-0.08f, -0.33f}, {0.08f, -0.33f}, {0.12f, -0.68f},
                                                              {-0.12f, -0.68f}}));
      p.Fill(hole, c.line);
      break;
    }
    case IconShape::VideoCamera: {
      Palette c = Colors(d, "#FFFFFF", "#D8DEE6", "#1E2430");
      Sdf body = BoxS({-0.22f, -0.12f}, {0.62f, 0.42f}, 0.14f);
      Sdf lens = PolygonS({{0.38f, -0.12f}, {0.92f, 0.28f}, {0.92f, -0.52f}});
      Sdf reels = Union(CircleS({-0.5f, 0.52f}, 0.24f), CircleS({0.05f, 0.52f}, 0.24f));
      p.Fill(Grow(Union(Union(body, lens), reels), ow), c.line);
      // The reels go first: they reach down to 0.28 and the body's top at 0.30 covers that
      // overlap.
      p.Fill(reels, c.second);
      p.Fill(body, c.main);
      p.Fill(lens, c.main);
      p.Fill(CircleS({-0.5f, 0.52f}, 0.08f), c.line);
      p.Fill(CircleS({0.05f, 0.52f}, 0.08f), c.line);
      p.Fill(CircleS({-0.56f, 0.06f}, 0.07f), Hex("#E53935"));
      break;
    }
    case IconShape::PointingFinger: {
      Palette c = Colors(d, "#FFFFFF", "#E2E6EA", "#222831");
      Sdf index = SegmentS({-0.12f, -0.05f}, {-0.12f, 0.8f}, 0.14f);
      Sdf palm = BoxS({0.12f, -0.42f}, {0.42f, 0.4f}, 0.2f);
      Sdf folded = Union(Union(SegmentS({0.1f, -0.05f}, {0.1f, 0.12f}, 0.12f),
                               SegmentS({0.32f, -0.08f}, {0.32f, 0.07f}, 0.11f)),
                         SegmentS({0.5f, -0.12f}, {0.5f, 0.0f}, 0.1f));
      Sdf thumb = SegmentS({-0.25f, -0.4f}, {-0.48f, -0.08f}, 0.12f);
      Sdf hand = Union(Union(index, palm), Union(folded, thumb));
      p.Fill(Grow(hand, ow), c.line);
      p.Fill(hand, c.main);
      p.Fill(SegmentS({0.1f, -0.2f}, {0.5f, -0.22f}, 0.018f), c.second);
      p.Fill(BoxS({0.12f, -0.88f}, {0.36f, 0.1f}, 0.04f), c.second);
      break;
    }
    case IconShape::Infinity: {
      Palette c = Colors(d, "#FFFFFF", "#FFFFFF", "#000000");
      // Two loops that meet at the centre, as wide as the image allows.
      Vec2 half = p.halfExtent();
      // The tighter of height and width sets the loops. For half extents (2, 1), r is min(0.78,
      // 0.8) = 0.78 and w about 0.218, so the figure ends near x = 1.82 and y = 1.0, just inside
      // the image.
      const float r = std::min(half.y * 0.78f, half.x * 0.4f), w = r * 0.28f;
      // Slightly more than `r`, so the two bands overlap around x = 0 and join without a gap.
      const float cx = r + w * 0.2f;
      Sdf left = RingS({-cx, 0}, r, w);
      Sdf right = RingS({cx, 0}, r, w);
      Sdf shape = Union(left, right);
      if (d.outline) p.Fill(Grow(shape, ow), c.line);
      p.Fill(shape, c.main);
      break;
    }
    case IconShape::Star: {
      Palette c = Colors(d, "#FFD23F", "#FFF2B0", "#8A5A00");
      // An upright star reaches farther up than down; lowering its centre by 0.06 puts the tip at
      // 0.89 and the feet near -0.83.
      Sdf star = PolygonS(StarPoints(0.95f, 0.42f, {0, -0.06f}));
      p.Fill(Grow(star, ow * 0.8f), c.line);
      p.Fill(star, c.main);
      // The highlight is cut by the star, so it cannot show outside it.
      p.Fill(Intersect(star, PolygonS({{-0.3f, 0.1f}, {0.0f, 0.85f}, {0.06f, 0.1f}})), c.second);
      break;
    }
    case IconShape::Arrow: {
      Palette c = Colors(d, "#FFFFFF", "#FFFFFF", "#000000");
      // The shaft ends at x = 0.2 and the head starts at 0.15; the overlap avoids a seam.
      Sdf shape = Union(BoxS({-0.3f, 0}, {0.5f, 0.18f}, 0.06f),
                        PolygonS({{0.15f, 0.6f}, {0.92f, 0}, {0.15f, -0.6f}}));
      if (d.outline) p.Fill(Grow(shape, ow), c.line);
      p.Fill(shape, c.main);
      break;
    }
    case IconShape::Check: {
      Palette c = Colors(d, "#FFFFFF", "#FFFFFF", "#000000");
      Sdf shape = Union(SegmentS({-0.68f, 0.02f}, {-0.22f, -0.5f}, 0.14f),
                        SegmentS({-0.22f, -0.5f}, {0.72f, 0.6f}, 0.14f));
      if (d.outline) p.Fill(Grow(shape, ow), c.line);
      p.Fill(shape, c.main);
      break;
    }
    case IconShape::Cross: {
      Palette c = Colors(d, "#FFFFFF", "#FFFFFF", "#000000");
      Sdf shape = Union(SegmentS({-0.6f, -0.6f}, {0.6f, 0.6f}, 0.15f), SegmentS({-0.6f, 0.6f}, {0.6f, -0.6f}, 0.15f));
      if (d.outline) p.Fill(Grow(shape, ow), c.line);
      p.Fill(shape, c.main);
      break;
    }
    case IconShape::Circle: {
      Palette c = Colors(d, "#FFFFFF", "#FFFFFF", "#000000");
      if (d.outline) p.Fill(CircleS({0, 0}, 0.98f), c.line);
      p.Fill(CircleS({0, 0}, d.outline ? 0.98f - ow : 0.98f), c.main);
      break;
    }
    case IconShape::RoundedRect: {
      Palette c = Colors(d, "#FFFFFF", "#FFFFFF", "#000000");
      // A small margin leaves room for the blended edge pixels: one pixel on a 100 pixel side.
      Vec2 half = p.halfExtent() - Vec2(0.02f);
      float r = std::clamp(d.radius, 0.0f, 0.5f) * 2;  // the short side spans 2 icon units
      if (d.outline) {
        p.Fill(BoxS({0, 0}, half, r), c.line);
        // The inner corner radius shrinks by the outline width too, which keeps the rim even
        // around the corners; the max stops it going below zero for nearly square corners.
        p.Fill(BoxS({0, 0}, half - Vec2(ow), std::max(0.0f, r - ow)), c.main);
      } else {
        p.Fill(BoxS({0, 0}, half, r), c.main);
      }
      break;
    }
    case IconShape::Speaker:
    case IconShape::Phone: {
      Palette c = Colors(d, "#FFFFFF", "#FFFFFF", "#000000");
      // Both icons only build `shape`; the slash, outline and fill after the branches are shared.
      Sdf shape;
      if (d.shape == IconShape::Speaker) {
        Sdf box = BoxS({-0.55f, 0}, {0.16f, 0.22f}, 0.04f);
        Sdf cone = PolygonS({{-0.45f, 0.22f}, {-0.1f, 0.55f}, {-0.1f, -0.55f}, {-0.45f, -0.22f}});
        shape = Union(box, cone);
        // `locked` is the muted look for these two: the sound arcs, or the side bars of the phone,
        // are left out and a slash is added below. The arcs are rings kept only where x is over
        // 0.12, to the right of the cone.
        if (!d.locked)
          for (float r : {0.32f, 0.58f})
            shape = Union(shape, Intersect(RingS({-0.1f, 0}, r, 0.055f), [](Vec2 q) { return 0.12f - q.x; }));
      } else {
        Sdf body = RingBoxS({0, 0}, {0.3f, 0.62f}, 0.1f, 0.07f);
        shape = Union(body, BoxS({0, -0.45f}, {0.08f, 0.03f}, 0.02f));
        if (!d.locked)
          for (float side : {-1.0f, 1.0f})
            for (float x : {0.48f, 0.66f}) shape = Union(shape, SegmentS({side * x, -0.25f}, {side * x, 0.25f}, 0.045f));
      }
      // Joined before the outline is grown, so the slash gets the same rim as the rest.
      if (d.locked) shape = Union(shape, SegmentS({-0.7f, -0.7f}, {0.7f, 0.7f}, 0.07f));
      if (d.outline) p.Fill(Grow(shape, ow), c.line);
      p.Fill(shape, c.main);
      break;
    }
    case IconShape::Gear: {
      Palette c = Colors(d, "#FFFFFF", "#FFFFFF", "#000000");
      Sdf shape = RingS({0, 0}, 0.42f, 0.17f);
      for (int i = 0; i < 8; ++i) {
        const float a = i * 45.0f * kDeg2Rad;
        const Vec2 dir{std::cos(a), std::sin(a)};
        // Each tooth starts at 0.5, within the ring's 0.25 to 0.59, so it is attached, and ends at
        // 0.83 with its round cap. Union() holds copies, which is why `shape` can be rebuilt from
        // itself.
        shape = Union(shape, SegmentS(dir * 0.5f, dir * 0.72f, 0.11f));
      }
      if (d.outline) p.Fill(Grow(shape, ow), c.line);
      p.Fill(shape, c.main);
      break;
    }
    case IconShape::Bars: {
      Palette c = Colors(d, "#FFFFFF", "#FFFFFF", "#000000");
      Sdf shape = Union(Union(SegmentS({-0.55f, 0.42f}, {0.55f, 0.42f}, 0.09f), SegmentS({-0.55f, 0}, {0.55f, 0}, 0.09f)),
                        SegmentS({-0.55f, -0.42f}, {0.55f, -0.42f}, 0.09f));
      if (d.outline) p.Fill(Grow(shape, ow), c.line);
      p.Fill(shape, c.main);
      break;
    }
    case IconShape::IslandPicture: {
      // The colours have other roles here: `main` is the top of the sky, `second` its bottom, and
      // `line` the ellipse under the land, so an outline colour recolours that ellipse.
      Palette c = Colors(d, "#7EC8F0", "#2E9BD6", "#F3D58A");
      Vec2 half = p.halfExtent();
      Sdf frame = BoxS({0, 0}, half - Vec2(0.02f), 0.18f);
      p.FillGradient(frame, c.second, c.main, -half.y, half.y);
      // Negative below y = -0.15 * half.y, so this fills the lower part, and the frame keeps its
      // rounded corners.
      p.Fill(Intersect(frame, [=](Vec2 q) { return q.y + 0.15f * half.y; }), Hex("#1F7FC0"));
      p.Fill(EllipseS({0.0f, -0.2f * half.y}, {0.62f * half.x, 0.2f * half.y}), c.line);
      const char* land = d.variant == 2 ? "#E2C58C" : d.variant == 3 ? "#C9D6E3" : "#5DBB4A";
      // Keeps the upper half of the ellipse, cut flat just below its middle.
      p.Fill(Intersect(EllipseS({0.0f, -0.12f * half.y}, {0.42f * half.x, 0.34f * half.y}), HalfPlaneAbove(-0.14f * half.y)),
             Hex(land));
      // Trunk and base follow the image's proportions, while the leaves have a length in icon
      // units and so are not stretched on a wide picture.
      auto palm = [&](Vec2 base, float size) {
        p.Fill(SegmentS(base, base + Vec2(0.08f * half.x, 0.4f * half.y) * size, 0.035f * size), Hex("#7A4E26"));
        Vec2 top = base + Vec2(0.08f * half.x, 0.42f * half.y) * size;
        for (float a : {20.0f, 70.0f, 120.0f, 165.0f, -20.0f}) {
          Vec2 dir{std::cos(a * kDeg2Rad), std::sin(a * kDeg2Rad)};
          p.Fill(SegmentS(top, top + dir * 0.3f * size, 0.06f * size), Hex("#2F8A3A"));
        }
      };
      // Positions are shares of the half extents, so the scene spreads with the image, while plain
      // circles keep a fixed radius and stay round. Variant 0 and any unlisted number get the
      // palm.
      switch (d.variant) {
        case 1:  // meadow: a pine, a round tree and a little house
          p.Fill(PolygonS({{-0.3f * half.x, 0.0f}, {-0.12f * half.x, 0.0f}, {-0.21f * half.x, 0.5f * half.y}}), Hex("#2F8A3A"));
          p.Fill(CircleS({0.18f * half.x, 0.14f * half.y}, 0.12f), Hex("#3FA650"));
          p.Fill(BoxS({-0.02f * half.x, 0.04f * half.y}, {0.07f * half.x, 0.08f * half.y}, 0.01f), Hex("#C98A4A"));
          p.Fill(PolygonS({{-0.11f * half.x, 0.12f * half.y}, {0.07f * half.x, 0.12f * half.y}, {-0.02f * half.x, 0.26f * half.y}}),
                 Hex("#C9544A"));
          break;
        case 2:  // sand and quarry: a mesa, a mine's dark mouth, a cart
          p.Fill(BoxS({0.08f * half.x, 0.16f * half.y}, {0.2f * half.x, 0.16f * half.y}, 0.03f), Hex("#C99A56"));
          p.Fill(EllipseS({0.08f * half.x, 0.06f * half.y}, {0.06f * half.x, 0.08f * half.y}), Hex("#3B2F25"));
          p.Fill(BoxS({-0.22f * half.x, 0.02f * half.y}, {0.06f * half.x, 0.035f * half.y}, 0.01f), Hex("#7A5A3A"));
          p.Fill(CircleS({-0.18f * half.x, 0.02f * half.y}, 0.05f), Hex("#FFCC33"));
          break;
        case 3:  // snow peaks
          p.Fill(PolygonS({{-0.34f * half.x, -0.02f * half.y}, {0.02f * half.x, -0.02f * half.y}, {-0.16f * half.x, 0.55f * half.y}}),
                 Hex("#8E9AA8"));
          p.Fill(PolygonS({{-0.05f * half.x, -0.02f * half.y}, {0.34f * half.x, -0.02f * half.y}, {0.15f * half.x, 0.42f * half.y}}),
                 Hex("#A7B3C0"));
          // The cap shares the peak's tip, and its base lies on the slopes: at 0.36 the peak is a
          // third of the way down, so its half width is 0.18 / 3 = 0.06, from -0.22 to -0.1. Move
          // a peak and its cap must follow.
          p.Fill(PolygonS({{-0.22f * half.x, 0.36f * half.y}, {-0.1f * half.x, 0.36f * half.y}, {-0.16f * half.x, 0.55f * half.y}}),
                 Hex("#FFFFFF"));
          p.Fill(PolygonS({{0.09f * half.x, 0.28f * half.y}, {0.21f * half.x, 0.28f * half.y}, {0.15f * half.x, 0.42f * half.y}}),
                 Hex("#FFFFFF"));
          break;
        default:
          palm({0.12f * half.x, 0.05f * half.y}, 1.0f);
          break;
      }
      p.Fill(CircleS({-0.55f * half.x, 0.62f * half.y}, 0.16f), Hex("#FFF3B0"));      break;
    }
  }
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
  // The sizes are compared first because std::equal reads as many characters of `b` as `a` has.
  // The casts matter: tolower is undefined for a negative char.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// The names that JSON may use, in the order the error message lists them. Keep the count equal to
// the rows: with too few rows the rest would hold null names, which the lookups would read.
constexpr std::array<std::pair<const char*, IconShape>, 18> kShapeNames = {{
    {"coin", IconShape::Coin},
    {"wood", IconShape::WoodLog},
    {"stone", IconShape::Stone},
    {"lock", IconShape::Lock},
    {"video", IconShape::VideoCamera},
    {"finger", IconShape::PointingFinger},
    {"infinity", IconShape::Infinity},
    {"star", IconShape::Star},
    {"arrow", IconShape::Arrow},
    {"check", IconShape::Check},
    {"cross", IconShape::Cross},
    {"circle", IconShape::Circle},
    {"panel", IconShape::RoundedRect},
    {"island", IconShape::IslandPicture},
    {"speaker", IconShape::Speaker},
    {"phone", IconShape::Phone},
    {"gear", IconShape::Gear},
    {"bars", IconShape::Bars},
}};

}  // namespace

std::optional<IconShape> IconShapeFromName(std::string_view name) {
  for (auto& [n, s] : kShapeNames)
    if (EqualsNoCase(name, n)) return s;
  return std::nullopt;
}

const char* IconShapeName(IconShape s) {
  for (auto& [n, shape] : kShapeNames)
    if (shape == s) return n;
  // Reached only for a shape that has no row in the table.
  return "?";
}

std::shared_ptr<Image2D> DrawIcon(const IconDesc& desc) { return DrawIcon(desc, IconDrawing::ByTiles); }

std::shared_ptr<Image2D> DrawIcon(const IconDesc& desc, IconDrawing how) {
  // Sizes are clamped here as well as checked in the JSON reader, since a description can also be
  // filled in by code; a zero size would leave no unit to divide by.
  Painter p(std::clamp(desc.width, 1, 2048), std::clamp(desc.height, 1, 2048), how == IconDrawing::EveryPixel);
  Paint(p, desc);
  std::shared_ptr<Image2D> img = p.Finish();
  if (desc.locked) {
    // Greys, darkened: the picture of a place not reached yet.
    for (std::size_t i = 0; i + 3 < img->rgba.size(); i += 4) {
      std::uint8_t* px = &img->rgba[i];
      // The weights add up to 1, so white stays 255 here and becomes 140 after the 0.55. Alpha is
      // not touched, and the picture keeps its outline.
      const float grey = 0.3f * px[0] + 0.59f * px[1] + 0.11f * px[2];
      const auto v = static_cast<std::uint8_t>(std::lround(grey * 0.55f));
      px[0] = px[1] = px[2] = v;
    }
  }
  return img;
}

Vec4 IconBorder(const IconDesc& d) {
  if (d.shape != IconShape::RoundedRect) return Vec4(0);
  // The corner radius in pixels, plus 2 for the margin and the blended edge. A 200 by 100 panel
  // with radius 0.25 gives 25 + 2 = 27 on all four sides.
  float b = std::ceil(std::clamp(d.radius, 0.0f, 0.5f) * std::min(d.width, d.height)) + 2;
  return Vec4(b);
}

// Stops at the first bad value and returns nothing, with `pos` as a JSON pointer to it and
// `expected` as a phrase for the message. On success neither string is written. Only "icon" is
// required; other absent keys keep the defaults of IconDesc, and unknown keys are ignored.
std::optional<IconDesc> IconDescFromJson(const nlohmann::json& j, std::string& pos, std::string& expected) {
  if (!j.is_object()) {
    pos = "";
    expected = "an object with an \"icon\" name";
    return std::nullopt;
  }
  IconDesc d;
  auto icon = j.find("icon");
  // The order of the tests matters: reading a string from a missing or non-string value would fail
  // before the error could be reported.
  if (icon == j.end() || !icon->is_string() || !IconShapeFromName(icon->get<std::string>())) {
    pos = "/icon";
    std::string names;
    for (auto& [n, s] : kShapeNames) names += (names.empty() ? "" : ", ") + std::string(n);
    expected = "one of: " + names;
    return std::nullopt;
  }
  d.shape = *IconShapeFromName(icon->get<std::string>());
  for (const char* key : {"width", "height"}) {
    auto it = j.find(key);
    if (it == j.end()) continue;
    // Compared as long long before narrowing to int, so 4294967297 is refused and cannot wrap to
    // 1. A value written as 64.0 is refused too, being no integer in JSON.
    if (!it->is_number_integer() || it->get<long long>() < 1 || it->get<long long>() > 2048) {
      pos = std::string("/") + key;
      expected = "a whole number of pixels from 1 to 2048";
      return std::nullopt;
    }
    (key[0] == 'w' ? d.width : d.height) = it->get<int>();
  }
  // Pairs each key with the optional it fills. An absent key leaves that optional as it was, so
  // Colors() can fall back to the shape's default.
  for (auto [key, slot] : {std::pair{"color", &d.color}, {"secondary", &d.secondary}, {"outline", &d.outline}}) {
    auto it = j.find(key);
    if (it == j.end()) continue;
    Color c;
    if (!it->is_string() || !ParseColorOrName(it->get<std::string>(), c)) {
      pos = std::string("/") + key;
      expected = "a colour such as \"#FFC928\"";
      return std::nullopt;
    }
    *slot = c;
  }
  if (auto it = j.find("variant"); it != j.end()) {
    // Accepted with any icon, though only the island picture reads it.
    if (!it->is_number_integer() || it->get<long long>() < 0 || it->get<long long>() > 3) {
      pos = "/variant";
      expected = "a whole number from 0 to 3";
      return std::nullopt;
    }
    d.variant = it->get<int>();
  }
  if (auto it = j.find("locked"); it != j.end()) {
    if (!it->is_boolean()) {
      pos = "/locked";
      expected = "true or false";
      return std::nullopt;
    }
    d.locked = it->get<bool>();
  }
  if (auto it = j.find("radius"); it != j.end()) {
    // A share of the short side, so 0.5 rounds it fully. Whole numbers pass too, which lets 0
    // stand for square corners.
    if (!it->is_number() || it->get<double>() < 0 || it->get<double>() > 0.5) {
      pos = "/radius";
      expected = "a number from 0 to 0.5";
      return std::nullopt;
    }
    d.radius = it->get<float>();
  }
  return d;
}

}  // namespace av
