// Line breaking, alignment and glyph placement.
#include <algorithm>
#include <cmath>

#include "platform/text/text.h"

namespace av {
namespace {

// Turns a string into positioned glyph quads: it decodes the text into styled characters, breaks
// them into lines, measures and truncates those, then aligns them and asks the font for glyphs.
// Layout space has its origin at the rectangle's bottom-left with y upwards, and character indices
// refer to the decoded text in `shown`, not to input bytes. The query methods and the two Append
// functions work on a finished TextLayout, the latter scaling it, snapping to pixels and adding
// quads to an overlay.
struct Char {
  char32_t cp;
  float size;  // layout units
  Color color;
  Font* font;
};

struct Line {
  int first = 0, count = 0;  // chars, including the consumed break space or newline
  float width = 0;           // without trailing spaces
  float ascent = 0, height = 0;
};

// A newline is deliberately not a space here, since it ends a line in its own branch. 0x3000 is
// the ideographic space.
bool IsSpace(char32_t c) { return c == ' ' || c == '\t' || c == 0x3000; }

float AdvanceOf(const std::vector<Char>& chars, int i) {
  const Char& c = chars[i];
  if (c.cp == '\n') return 0;
  float adv = c.font->Advance(c.cp == '\t' ? U' ' : c.cp, c.size);
  // Kerning applies just between neighbours of the same font and size, because the pair values of
  // one font mean nothing across a style change.
  if (i + 1 < static_cast<int>(chars.size()) && chars[i + 1].font == c.font && chars[i + 1].size == c.size)
    adv += c.font->Kerning(c.cp, chars[i + 1].cp, c.size);
  return adv;
}

}  // namespace

TextLayout LayoutText(std::string_view text, Vec2 rectSize, const TextSettings& st) {
  TextLayout out;
  out.rectSize = rectSize;
  std::shared_ptr<Font> regular = st.font ? st.font : Font::Default();
  if (!regular) return out;
  // A caller who sets a font but no bold one gets the regular face for bold text, not the default
  // bold of another family.
  std::shared_ptr<Font> bold = st.boldFont ? st.boldFont : (st.font ? nullptr : Font::DefaultBold());
  if (!bold) bold = regular;

  // Styled characters.
  std::vector<Char> chars;
  auto addSpan = [&](std::string_view t, float size, Color color, bool isBold) {
    for (char32_t cp : DecodeUtf8(t)) {
      // Carriage returns are dropped from `chars` and `shown` alike, so one index serves both and
      // CRLF counts as a single newline.
      if (cp == '\r') continue;
      chars.push_back({cp, size, color, isBold ? bold.get() : regular.get()});
      out.shown.push_back(cp);
    }
  };
  if (st.richText) {
    for (const RichSpan& s : ParseRichText(text))
      addSpan(s.text, s.size > 0 ? s.size : st.fontSize * s.sizeScale, s.hasColor ? s.color : st.color, s.bold);
  } else {
    addSpan(text, st.fontSize, st.color, false);
  }

  const int n = static_cast<int>(chars.size());
  std::vector<float> adv(n);
  for (int i = 0; i < n; ++i) adv[i] = AdvanceOf(chars, i);

  // Line breaking.
  const bool wrap = st.wrap && rectSize.x > 0;
  std::vector<Line> lines;
  {
    Line cur;
    float pen = 0;
    int lastBreak = -1;  // index of the space after which the line may break
    for (int i = 0; i < n; ++i) {
      const char32_t cp = chars[i].cp;
      if (cp == '\n') {
        cur.count = i + 1 - cur.first;
        lines.push_back(cur);
        cur = Line{};
        cur.first = i + 1;
        pen = 0;
        lastBreak = -1;
        continue;
      }
      // Spaces may hang past the edge without causing a break. Requiring i > cur.first leaves at
      // least one character on a line, so a glyph wider than the rectangle cannot produce empty
      // lines forever. The small tolerance absorbs float rounding.
      if (wrap && !IsSpace(cp) && pen + adv[i] > rectSize.x + 1e-3f && i > cur.first) {
        // Without a space on this line the word is split at i. For "ab cd" overflowing at 'd'
        // (index 4), lastBreak is 2 and the next line starts at index 3.
        int breakAt = lastBreak >= cur.first ? lastBreak + 1 : i;  // first char of the next line
        // Spaces right after the break point stay on the previous line.
        while (breakAt < n && IsSpace(chars[breakAt].cp)) ++breakAt;
        cur.count = breakAt - cur.first;
        lines.push_back(cur);
        cur = Line{};
        cur.first = breakAt;
        pen = 0;
        // Characters between the break and i have been passed already, so their advances must be
        // counted again on the new line.
        for (int k = breakAt; k < i; ++k) pen += adv[k];
        lastBreak = -1;
      }
      if (IsSpace(cp)) lastBreak = i;
      pen += adv[i];
    }
    // The last line is added even when empty: "a\n" gives two lines and an empty string gives one.
    cur.count = n - cur.first;
    lines.push_back(cur);
  }

  // Line metrics.
  float total = 0;
  for (Line& l : lines) {
    float w = 0, visibleEnd = 0, lineHeight = 0, ascent = 0;
    bool any = false;
    for (int i = l.first; i < l.first + l.count; ++i) {
      const Char& c = chars[i];
      if (c.cp == '\n') continue;
      w += adv[i];
      // Width stops at the last visible character, so trailing spaces do not shift centred or
      // right-aligned text.
      if (!IsSpace(c.cp)) visibleEnd = w;
      lineHeight = std::max(lineHeight, c.font->LineHeight(c.size));
      ascent = std::max(ascent, c.font->Ascent(c.size));
      any = true;
    }
    // A line with nothing but a newline has no characters to measure and takes its height from the
    // regular font at the base size.
    if (!any) {
      lineHeight = regular->LineHeight(st.fontSize);
      ascent = regular->Ascent(st.fontSize);
    }
    l.width = visibleEnd;
    l.ascent = ascent;
    l.height = lineHeight * st.lineSpacing;
    total += l.height;
  }

  // Truncation keeps the lines that fit the rectangle's height.
  if (st.overflow == TextOverflow::Truncate && rectSize.y > 0) {
    float used = 0;
    std::size_t keep = 0;
    while (keep < lines.size() && used + lines[keep].height <= rectSize.y + 1e-3f) used += lines[keep++].height;
    if (keep < lines.size()) {
      // Dropped characters count as truncation just when one is visible; losing blank lines at the
      // end leaves the flag alone.
      int lastShown = keep == 0 ? 0 : lines[keep - 1].first + lines[keep - 1].count;
      for (int i = lastShown; i < n; ++i)
        if (!IsSpace(chars[i].cp) && chars[i].cp != '\n') out.truncated = true;
      lines.resize(keep);
      total = used;
    }
  }

  float top = rectSize.y;
  // With a height of 100 and a total of 40, the first line starts at 70 and the block ends at 30.
  if (st.vAlign == VAlign::Middle) top = (rectSize.y + total) * 0.5f;
  else if (st.vAlign == VAlign::Bottom) top = total;

  // Sized for the whole text, so characters on truncated lines keep a position of 0.
  out.charX.assign(n, 0);
  float widest = 0;
  for (std::size_t li = 0; li < lines.size(); ++li) {
    const Line& l = lines[li];
    TextLine tl;
    tl.firstChar = l.first;
    tl.charCount = l.count;
    tl.width = l.width;
    tl.top = top;
    tl.bottom = top - l.height;
    tl.baseline = top - l.ascent;
    tl.x = st.hAlign == HAlign::Left ? 0 : st.hAlign == HAlign::Center ? (rectSize.x - l.width) * 0.5f
                                                                         : rectSize.x - l.width;
    widest = std::max(widest, l.width);
    float pen = tl.x;
    for (int i = l.first; i < l.first + l.count; ++i) {
      out.charX[i] = pen;
      const Char& c = chars[i];
      if (c.cp != '\n' && !IsSpace(c.cp)) {
        // Rasterises at the nearest whole pixel size; k below undoes the rounding. A size of 12.4
        // at pixelScale 2 gives px 25 and k 0.496.
        const int px = std::clamp(static_cast<int>(std::lround(c.size * st.pixelScale)), 4, 512);
        const Glyph& g = c.font->GetGlyph(c.cp, px);
        if (g.size.x > 0 && g.size.y > 0) {
          const float k = c.size / static_cast<float>(px);  // layout units per atlas pixel
          GlyphQuad q;
          q.min = {pen + g.offset.x * k, tl.baseline + g.offset.y * k};
          q.max = q.min + g.size * k;
          q.uvMin = g.uvMin;
          q.uvMax = g.uvMax;
          q.color = c.color;
          // Fetched after GetGlyph, which may have replaced the atlas image; the UVs in g belong
          // to the new one.
          q.image = c.font->Atlas(px).image();
          q.charIndex = i;
          q.line = static_cast<int>(li);
          out.glyphs.push_back(std::move(q));
        }
      }
      pen += adv[i];
    }
    out.lines.push_back(tl);
    top = tl.bottom;
  }
  out.size = {widest, total};
  return out;
}

// Runs the full layout with an unlimited height, so measuring also rasterises glyphs not yet
// cached. A maxWidth that is zero, negative or not finite turns wrapping off.
Vec2 MeasureText(std::string_view text, const TextSettings& settings, float maxWidth) {
  TextSettings s = settings;
  s.overflow = TextOverflow::Overflow;
  s.wrap = std::isfinite(maxWidth) && maxWidth > 0;
  s.hAlign = HAlign::Left;
  s.vAlign = VAlign::Top;
  return LayoutText(text, {s.wrap ? maxWidth : 0.0f, 0.0f}, s).size;
}

bool TextLayout::FirstCharacterTopLeft(Vec2& out) const {
  for (const TextLine& l : lines) {
    for (int i = l.firstChar; i < l.firstChar + l.charCount; ++i) {
      char32_t c = shown[i];
      if (c == '\n' || IsSpace(c)) continue;
      out = {charX[i], l.top};
      return true;
    }
  }
  return false;
}

// Returns false and leaves the outputs alone for an index outside the lines that were kept,
// including truncated text.
bool TextLayout::CharacterPosition(int index, Vec2& leftBaseline, int& line) const {
  for (std::size_t li = 0; li < lines.size(); ++li) {
    const TextLine& l = lines[li];
    if (index >= l.firstChar && index < l.firstChar + l.charCount) {
      leftBaseline = {charX[index], l.baseline};
      line = static_cast<int>(li);
      return true;
    }
  }
  return false;
}

namespace {

// The glyph's quad at `origin` + its place * scale, snapped to whole pixels so that glyphs
// rasterised at this size map texel to pixel.
Quad2D GlyphQuadAt(const GlyphQuad& g, Vec2 origin, float scale) {
  Quad2D q;
  Vec2 mn = origin + g.min * scale;
  Vec2 sz = (g.max - g.min) * scale;
  mn = {std::floor(mn.x + 0.5f), std::floor(mn.y + 0.5f)};
  // Size is rounded apart from position, so a glyph keeps the same pixel size wherever it lands,
  // and at least one pixel: 0.3 becomes 1.
  sz = {std::max(1.0f, std::floor(sz.x + 0.5f)), std::max(1.0f, std::floor(sz.y + 0.5f))};
  q.min = mn;
  q.max = mn + sz;
  q.uvMin = g.uvMin;
  q.uvMax = g.uvMax;
  q.image = g.image;
  return q;
}

}  // namespace

void AppendTextQuads(const TextLayout& layout, Vec2 origin, float scale, Color tint, Overlay2D& out) {
  for (const GlyphQuad& g : layout.glyphs) {
    Quad2D q = GlyphQuadAt(g, origin, scale);
    q.color = Color(g.color.r * tint.r, g.color.g * tint.g, g.color.b * tint.b, g.color.a * tint.a);
    out.Add(q);
  }
}

void AppendTextOutline(const TextLayout& layout, Vec2 origin, float scale, Color color, float width, Overlay2D& out) {
  if (width <= 0 || color.a <= 0) return;
  // 0.7071 is about 1/√2, which puts the diagonal copies as far out as the straight ones. The
  // width is added to the origin and is not multiplied by scale.
  const float d = width, e = width * 0.7071f;
  const Vec2 offsets[8] = {{d, 0}, {-d, 0}, {0, d}, {0, -d}, {e, e}, {-e, e}, {e, -e}, {-e, -e}};
  for (const Vec2& off : offsets) {
    for (const GlyphQuad& g : layout.glyphs) {
      Quad2D q = GlyphQuadAt(g, origin + off, scale);
      q.color = Color(color.r, color.g, color.b, color.a * g.color.a);
      out.Add(q);
    }
  }
}

}  // namespace av
