// TrueType fonts through stb_truetype and their per-size glyph atlases.
#include <algorithm>
#include <cmath>
#include <fstream>

#define STB_TRUETYPE_IMPLEMENTATION
#define STBTT_STATIC
#include <stb_truetype.h>

#include "platform/text/text.h"

namespace av {

// Loads a TrueType file into memory, answers metric questions in pixels, and rasterises glyphs on
// demand into one growing atlas per pixel size. Load fills the byte buffer that the stb_truetype
// info keeps pointing into, so the two live together and the bytes must not change afterwards.
// GetGlyph goes through Atlas to find or create the image for a size, packs the glyph in rows and
// caches its place. The default regular and bold fonts are loaded at first use and shared through
// one static store.
struct Font::Impl {
  std::vector<unsigned char> data;
  stbtt_fontinfo info{};
  int ascent = 0, descent = 0, lineGap = 0;  // font units
  float EmScale(float px) const { return stbtt_ScaleForMappingEmToPixels(&info, px); }
};

Font::Font() : impl_(std::make_unique<Impl>()) {}
Font::~Font() = default;

std::shared_ptr<Font> Font::Load(const std::string& ttfPath, std::string* error) {
  std::ifstream in(ttfPath, std::ios::binary);
  if (!in) {
    if (error) *error = "cannot open font file " + ttfPath;
    return nullptr;
  }
  std::shared_ptr<Font> f(new Font());
  // In large blocks (a font is most of a megabyte: byte by byte through the stream took milliseconds
  // of the first frame that shows text).
  auto& bytes = f->impl_->data;
  // Grows the buffer by 256 KiB, reads, then trims it to what arrived. The read that comes up
  // short sets the stream's fail state and ends the loop, so the final size is exact.
  for (std::size_t got = 0;; got = bytes.size()) {
    bytes.resize(got + (std::size_t(1) << 18));
    in.read(reinterpret_cast<char*>(bytes.data() + got), std::streamsize(bytes.size() - got));
    bytes.resize(got + static_cast<std::size_t>(std::max<std::streamsize>(0, in.gcount())));
    if (!in) break;
  }
  f->path_ = ttfPath;
  auto& d = f->impl_->data;
  // The offset table at the start of a TrueType file is 12 bytes; anything shorter is refused
  // before stb_truetype reads it.
  int offset = d.size() >= 12 ? stbtt_GetFontOffsetForIndex(d.data(), 0) : -1;
  if (offset < 0 || !stbtt_InitFont(&f->impl_->info, d.data(), offset)) {
    if (error) *error = "not a TrueType font: " + ttfPath;
    return nullptr;
  }
  stbtt_GetFontVMetrics(&f->impl_->info, &f->impl_->ascent, &f->impl_->descent, &f->impl_->lineGap);
  return f;
}

namespace {
std::string& DefaultPathStore() {
  static std::string p = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
  return p;
}
// The tried flags remember failure too, so a missing font file is not opened again for each text
// until SetDefaultPath resets the store.
struct Defaults {
  std::shared_ptr<Font> regular, bold;
  bool triedRegular = false, triedBold = false;
};
Defaults& DefaultFonts() {
  static Defaults d;
  return d;
}
}  // namespace

void Font::SetDefaultPath(std::string ttfPath) {
  DefaultPathStore() = std::move(ttfPath);
  DefaultFonts() = Defaults{};
}
const std::string& Font::DefaultPath() { return DefaultPathStore(); }

std::shared_ptr<Font> Font::Default() {
  auto& d = DefaultFonts();
  if (!d.triedRegular) {
    d.triedRegular = true;
    d.regular = Load(DefaultPath());
  }
  return d.regular;
}

std::shared_ptr<Font> Font::DefaultBold() {
  auto& d = DefaultFonts();
  if (!d.triedBold) {
    d.triedBold = true;
    std::string p = DefaultPath();
    // "DejaVuSans.ttf" leads to "DejaVuSans-Bold.ttf". A path that already holds "-Bold", or lacks
    // ".ttf", leaves the bold font null.
    auto dot = p.rfind(".ttf");
    if (dot != std::string::npos && p.find("-Bold") == std::string::npos)
      d.bold = Load(p.substr(0, dot) + "-Bold.ttf");
  }
  return d.bold;
}

float Font::Ascent(float px) const { return impl_->ascent * impl_->EmScale(px); }
// The font stores descent as a negative number below the baseline; the sign is flipped to give a
// positive distance.
float Font::Descent(float px) const { return -impl_->descent * impl_->EmScale(px); }
float Font::LineGap(float px) const { return impl_->lineGap * impl_->EmScale(px); }

float Font::Advance(char32_t cp, float px) const {
  int adv = 0, lsb = 0;
  stbtt_GetCodepointHMetrics(&impl_->info, static_cast<int>(cp), &adv, &lsb);
  return adv * impl_->EmScale(px);
}

float Font::Kerning(char32_t a, char32_t b, float px) const {
  return stbtt_GetCodepointKernAdvance(&impl_->info, static_cast<int>(a), static_cast<int>(b)) *
         impl_->EmScale(px);
}

bool Font::HasGlyph(char32_t cp) const {
  return stbtt_FindGlyphIndex(&impl_->info, static_cast<int>(cp)) != 0;
}

GlyphAtlas& Font::Atlas(int pixelSize) {
  // Clamped before the lookup, so sizes 1 and 4 share one atlas. LayoutText uses the same range
  // when it works out its scale.
  pixelSize = std::clamp(pixelSize, 4, 512);
  auto [it, fresh] = atlases_.try_emplace(pixelSize);
  GlyphAtlas& a = it->second;
  if (fresh) {
    a.pixelSize_ = pixelSize;
    // The side doubles from 64 until it holds four times the pixel size: 20 needs 80 and gets 128,
    // while 512 gets 2048.
    int side = 64;
    while (side < pixelSize * 4 && side < 2048) side *= 2;
    a.image_ = std::make_shared<Image2D>();
    a.image_->width = side;
    a.image_->height = side;
    a.image_->rgba.assign(static_cast<std::size_t>(side) * side * 4, 0);
    // Texels are white with zero alpha, and glyph coverage later goes into alpha alone. Filtering
    // at a glyph's edge therefore does not blend in black.
    for (std::size_t i = 0; i < a.image_->rgba.size(); i += 4) {
      a.image_->rgba[i] = a.image_->rgba[i + 1] = a.image_->rgba[i + 2] = 255;
    }
  }
  return a;
}

const Glyph& Font::GetGlyph(char32_t cp, int pixelSize) {
  GlyphAtlas& a = Atlas(pixelSize);
  if (auto it = a.glyphs_.find(cp); it != a.glyphs_.end()) return it->second;

  const float scale = impl_->EmScale(static_cast<float>(a.pixelSize_));
  int x0, y0, x1, y1;
  stbtt_GetCodepointBitmapBox(&impl_->info, static_cast<int>(cp), scale, scale, &x0, &y0, &x1, &y1);
  const int w = std::max(0, x1 - x0), h = std::max(0, y1 - y0);
  Glyph g;
  g.advance = Advance(cp, static_cast<float>(a.pixelSize_));
  // stb_truetype's y runs downwards, so the negated y1 is the lower edge with y upwards, and the
  // offset names the bottom-left corner.
  g.offset = {static_cast<float>(x0), static_cast<float>(-y1)};
  g.size = {static_cast<float>(w), static_cast<float>(h)};
  // Blank glyphs are cached as well, with their advance but without using atlas space.
  if (w == 0 || h == 0) return a.glyphs_.emplace(cp, g).first->second;

  Image2D* img = a.image_.get();
  if (a.penX_ + w + 1 > img->width) {
    a.penX_ = 1;
    a.penY_ += a.rowHeight_ + 1;
    a.rowHeight_ = 0;
  }
  // Growing makes a new image object and clears the glyph map, so references returned by earlier
  // GetGlyph calls become invalid. The pens are reset before the recursive calls, which place the
  // old glyphs and then the requested one.
  if (a.penY_ + h + 1 > img->height || w + 2 > img->width) {
    // Full: a new image twice as tall (or wide), every glyph packed again.
    std::vector<char32_t> cps;
    for (auto& [c, gl] : a.glyphs_) cps.push_back(c);
    auto bigger = std::make_shared<Image2D>();
    bigger->width = w + 2 > img->width ? img->width * 2 : img->width;
    bigger->height = img->height * 2;
    bigger->rgba.assign(static_cast<std::size_t>(bigger->width) * bigger->height * 4, 0);
    for (std::size_t i = 0; i < bigger->rgba.size(); i += 4)
      bigger->rgba[i] = bigger->rgba[i + 1] = bigger->rgba[i + 2] = 255;
    // Carrying the count on keeps the version rising across the replacement.
    bigger->version = img->version + 1;
    a.image_ = bigger;
    a.glyphs_.clear();
    a.penX_ = a.penY_ = 1;
    a.rowHeight_ = 0;
    for (char32_t c : cps) GetGlyph(c, a.pixelSize_);
    return GetGlyph(cp, a.pixelSize_);
  }

  std::vector<unsigned char> bitmap(static_cast<std::size_t>(w) * h);
  stbtt_MakeCodepointBitmap(&impl_->info, bitmap.data(), w, h, w, scale, scale, static_cast<int>(cp));
  const int gx = a.penX_, gy = a.penY_;  // top-down placement
  for (int row = 0; row < h; ++row) {
    const int imgRow = img->height - 1 - (gy + row);  // the image's rows go bottom to top
    for (int col = 0; col < w; ++col)
      img->rgba[(static_cast<std::size_t>(imgRow) * img->width + gx + col) * 4 + 3] =
          bitmap[static_cast<std::size_t>(row) * w + col];
  }
  ++img->version;
  const float W = static_cast<float>(img->width), H = static_cast<float>(img->height);
  // v counts from the bottom: with H 128, gy 1 and h 10, the glyph spans 117/128 to 127/128.
  g.uvMin = {gx / W, (H - gy - h) / H};
  g.uvMax = {(gx + w) / W, (H - gy) / H};
  a.penX_ += w + 1;
  a.rowHeight_ = std::max(a.rowHeight_, h);
  return a.glyphs_.emplace(cp, g).first->second;
}

}  // namespace av
