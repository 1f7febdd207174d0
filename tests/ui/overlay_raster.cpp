/*
 * Paints overlay quads into an image on the CPU and offers ways to save and probe the result.
 * Colours stay as straight-alpha floats while quads are layered in list order, and become bytes
 * once at the end. Rows run from bottom to top throughout, which sampling, pixel lookup and PNG
 * writing all rely on.
 */
#include "tests/ui/overlay_raster.h"

#include <algorithm>
#include <cmath>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STBIW_WINDOWS_UTF8
#include <stb_image_write.h>

namespace av {
namespace {

Vec4 Sample(const Image2D& img, Vec2 uv) {
  // Texel centres lie at half positions, hence the 0.5: at width 4, u = 0.5 gives 1.5, midway
  // between texels 1 and 2.
  float x = uv.x * img.width - 0.5f, y = uv.y * img.height - 0.5f;
  int x0 = static_cast<int>(std::floor(x)), y0 = static_cast<int>(std::floor(y));
  float fx = x - x0, fy = y - y0;
  auto at = [&](int px, int py) {
    // Filtering asks for neighbours one step outside the image, and u = 1 gives an index equal to
    // the width. Clamping repeats the edge texel.
    px = std::clamp(px, 0, img.width - 1);
    py = std::clamp(py, 0, img.height - 1);
    const std::uint8_t* p = &img.rgba[(static_cast<std::size_t>(py) * img.width + px) * 4];
    return Vec4(p[0], p[1], p[2], p[3]) / 255.0f;
  };
  if (!img.filter) return at(static_cast<int>(uv.x * img.width), static_cast<int>(uv.y * img.height));
  // Premultiplied while filtering, so transparent texels do not bleed their colour.
  auto pm = [&](int px, int py) {
    Vec4 c = at(px, py);
    return Vec4(Vec3(c) * c.w, c.w);
  };
  Vec4 c = glm::mix(glm::mix(pm(x0, y0), pm(x0 + 1, y0), fx), glm::mix(pm(x0, y0 + 1), pm(x0 + 1, y0 + 1), fx), fy);
  // Back to straight alpha. Midway between opaque red and a clear texel, (0.5, 0, 0, 0.5) becomes
  // full red at half alpha.
  if (c.w > 0) c = Vec4(Vec3(c) / c.w, c.w);
  return c;
}

}  // namespace

Image2D RasterizeOverlay(const Overlay2D& overlay, int w, int h, Color clear) {
  std::vector<Vec4> px(static_cast<std::size_t>(w) * h, clear.vec());
  for (const Quad2D& q : overlay.quads()) {
    const Vec2 c = (q.min + q.max) * 0.5f, half = (q.max - q.min) * 0.5f;
    // Also keeps the division by the quad's size below from hitting zero.
    if (half.x <= 0 || half.y <= 0) continue;
    const float a = q.rotation * kDeg2Rad, ca = std::cos(a), sa = std::sin(a);
    // The half diagonal bounds the quad at any angle: a 6 x 8 quad reaches 5 from its centre.
    // Pixels in that box but outside the quad are dropped later.
    const float reach = std::sqrt(half.x * half.x + half.y * half.y);
    const int x0 = std::max(0, static_cast<int>(c.x - reach)), x1 = std::min(w - 1, static_cast<int>(c.x + reach) + 1);
    const int y0 = std::max(0, static_cast<int>(c.y - reach)), y1 = std::min(h - 1, static_cast<int>(c.y + reach) + 1);
    for (int y = y0; y <= y1; ++y)
      for (int x = x0; x <= x1; ++x) {
        Vec2 d = Vec2(x + 0.5f, y + 0.5f) - c;
        Vec2 local(d.x * ca + d.y * sa, -d.x * sa + d.y * ca);  // undo the rotation
        if (std::fabs(local.x) > half.x || std::fabs(local.y) > half.y) continue;
        Vec2 t = (local + half) / (half * 2.0f);
        Vec4 src = q.color.vec();
        if (q.image && q.image->width > 0) src *= Sample(*q.image, glm::mix(q.uvMin, q.uvMax, t));
        Vec4& dst = px[static_cast<std::size_t>(y) * w + x];
        float outA = src.w + dst.w * (1 - src.w);
        // Both layers are fully clear, and dividing by outA would fail.
        if (outA <= 0) continue;
        dst = Vec4((Vec3(src) * src.w + Vec3(dst) * dst.w * (1 - src.w)) / outA, outA);
      }
  }
  Image2D out;
  out.width = w;
  out.height = h;
  out.rgba.resize(px.size() * 4);
  for (std::size_t i = 0; i < px.size(); ++i)
    for (int k = 0; k < 4; ++k)
      out.rgba[i * 4 + k] = static_cast<std::uint8_t>(std::lround(std::clamp(px[i][k], 0.0f, 1.0f) * 255));
  return out;
}

bool WritePng(const std::string& path, const Image2D& img) {
  // This setting is global to the image writer, so it is set again before writing.
  stbi_flip_vertically_on_write(1);  // our rows go bottom to top
  return stbi_write_png(path.c_str(), img.width, img.height, 4, img.rgba.data(), img.width * 4) != 0;
}

// There is no range check: x and y must lie inside the image.
Color PixelAt(const Image2D& img, int x, int y) {
  const std::uint8_t* p = &img.rgba[(static_cast<std::size_t>(y) * img.width + x) * 4];
  return Color(p[0] / 255.0f, p[1] / 255.0f, p[2] / 255.0f, p[3] / 255.0f);
}

}  // namespace av
