#pragma once
// Text: fonts (TrueType through stb_truetype), glyph atlases, rich text and layout.
//
// Rich text tags: <color=#RRGGBB>, <color=#RRGGBBAA>, <color=red> (a few named colours), </color>,
// <size=N> (absolute, in layout units) or <size=N%> (relative), </size>, <b>, </b>. Tags nest; an
// unknown, unterminated or malformed tag stays in the text as literal characters.
//
// Layout works in a local 2D space: the label's rectangle has its bottom-left corner at (0, 0),
// x right, y up, one unit per layout unit (canvas units for screen labels). Glyphs are rasterised at
// fontSize * pixelScale pixels so they are crisp at the render resolution; each font keeps one atlas
// per pixel size.
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/render/draw2d.h"
#include "platform/scene/math.h"

namespace av {

// ---- colours

// "#RRGGBB" or "#RRGGBBAA" (hex digits in either case). Anything else returns false and leaves `out`
// unchanged.
bool ParseHtmlColor(std::string_view text, Color& out);
// ParseHtmlColor, or one of the named colours: black, blue, cyan, gray/grey, green, lightblue,
// magenta, orange, purple, red, white, yellow, clear (case-insensitive).
bool ParseColorOrName(std::string_view text, Color& out);

// ---- rich text

// A run of text with one style. `text` is UTF-8 with the tags removed.
struct RichSpan {
  std::string text;
  bool hasColor = false;  // false: the label's colour
  Color color = Color::White();
  float size = 0;         // absolute size in layout units; 0: the label's font size
  float sizeScale = 1;    // relative size (<size=N%>), applied when size is 0
  bool bold = false;
  bool operator==(const RichSpan&) const = default;
};

// Splits `text` into styled runs (adjacent runs of equal style are merged, empty runs dropped).
std::vector<RichSpan> ParseRichText(std::string_view text);
// The text as shown: recognised tags removed, everything else kept.
std::string StripRichText(std::string_view text);

// UTF-8 to code points (malformed bytes become U+FFFD).
std::u32string DecodeUtf8(std::string_view text);

// ---- fonts and atlases

struct Glyph {
  Vec2 uvMin{0, 0}, uvMax{0, 0};  // in the atlas image
  Vec2 offset{0, 0};              // bitmap's bottom-left from the pen on the baseline, pixels (y up)
  Vec2 size{0, 0};                // bitmap size, pixels (0 for blank glyphs such as space)
  float advance = 0;              // pixels
};

// The glyphs of one font at one pixel size, packed into one RGBA image (white, coverage in alpha).
// The image is filled as glyphs are first asked for (its version bumps); when full, a new larger
// image replaces it and the glyphs are packed again, so quads made earlier keep their old image.
class GlyphAtlas {
 public:
  int pixelSize() const { return pixelSize_; }
  const std::shared_ptr<Image2D>& image() const { return image_; }
  std::size_t glyphCount() const { return glyphs_.size(); }

 private:
  friend class Font;
  int pixelSize_ = 0;
  std::shared_ptr<Image2D> image_;
  std::map<char32_t, Glyph> glyphs_;
  int penX_ = 1, penY_ = 1, rowHeight_ = 0;
};

class Font {
 public:
  ~Font();
  Font(const Font&) = delete;
  Font& operator=(const Font&) = delete;

  // Loads a TrueType file; nullptr with a message in `error` when it cannot be read or parsed.
  static std::shared_ptr<Font> Load(const std::string& ttfPath, std::string* error = nullptr);
  // The default font (loaded once from DefaultPath()); nullptr when that file is missing.
  static std::shared_ptr<Font> Default();
  // The bold face used for <b> when available (DejaVu Sans Bold next to the default); may be null.
  static std::shared_ptr<Font> DefaultBold();
  static void SetDefaultPath(std::string ttfPath);  // forgets the loaded default
  static const std::string& DefaultPath();          // .../dejavu/DejaVuSans.ttf unless set

  const std::string& path() const { return path_; }

  // Vertical metrics at `px` pixels (ascent above the baseline, descent below it, both positive).
  float Ascent(float px) const;
  float Descent(float px) const;
  float LineGap(float px) const;
  float LineHeight(float px) const { return Ascent(px) + Descent(px) + LineGap(px); }
  // Unscaled metrics of a glyph, scaled to `px` (no rasterising).
  float Advance(char32_t cp, float px) const;
  float Kerning(char32_t a, char32_t b, float px) const;
  bool HasGlyph(char32_t cp) const;

  // The atlas of one pixel size (clamped to 4..512) and a glyph in it, rasterised on first use.
  GlyphAtlas& Atlas(int pixelSize);
  const Glyph& GetGlyph(char32_t cp, int pixelSize);

 private:
  Font();
  struct Impl;
  std::unique_ptr<Impl> impl_;
  std::string path_;
  std::map<int, GlyphAtlas> atlases_;
};

// ---- layout

enum class HAlign { Left, Center, Right };
enum class VAlign { Top, Middle, Bottom };
enum class TextOverflow {
  Overflow,  // lines below the rectangle are still laid out
  Truncate,  // lines that do not fit the rectangle's height are dropped
};

struct TextSettings {
  float fontSize = 36;        // layout units
  HAlign hAlign = HAlign::Left;
  VAlign vAlign = VAlign::Top;
  float lineSpacing = 1;      // multiplies the line height
  bool wrap = true;           // wrap at spaces (or inside a word longer than the width)
  TextOverflow overflow = TextOverflow::Overflow;
  bool richText = true;
  Color color = Color::White();
  float pixelScale = 1;       // render pixels per layout unit
  std::shared_ptr<Font> font; // empty: Font::Default()
  std::shared_ptr<Font> boldFont;  // empty: Font::DefaultBold() (or the regular font)
};

struct GlyphQuad {
  Vec2 min{0, 0}, max{0, 0};  // layout units, in the rectangle's local space
  Vec2 uvMin{0, 0}, uvMax{0, 0};
  Color color = Color::White();
  std::shared_ptr<const Image2D> image;  // the atlas
  int charIndex = 0;          // index of the character in the shown text (code points)
  int line = 0;
};

struct TextLine {
  int firstChar = 0, charCount = 0;  // code points of the shown text on this line
  float x = 0;                        // left edge of the line after alignment
  float width = 0;                    // advance width without trailing spaces
  float baseline = 0;                 // y of the baseline
  float top = 0, bottom = 0;          // the line box
};

struct TextLayout {
  std::u32string shown;           // the text as shown (tags removed), code points
  std::vector<GlyphQuad> glyphs;  // visible glyphs only, in reading order
  std::vector<TextLine> lines;    // lines that were kept
  std::vector<float> charX;       // left edge of each shown character on its line (kept lines)
  Vec2 rectSize{0, 0};
  Vec2 size{0, 0};                // width of the widest line, height of all lines
  bool truncated = false;         // characters were dropped by TextOverflow::Truncate

  // The top-left corner of the first visible (non-space) character of the first line (the left edge
  // of its advance cell and the top of its line box). False when there is no visible character.
  bool FirstCharacterTopLeft(Vec2& out) const;
  // The left edge of character `index` of the shown text on its line, and that line's index.
  bool CharacterPosition(int index, Vec2& leftBaseline, int& line) const;
};

// Lays `text` out in a rectangle of `rectSize` layout units. A width of 0 (or below) does not wrap.
TextLayout LayoutText(std::string_view text, Vec2 rectSize, const TextSettings& settings);
// The size the text needs when wrapped at `maxWidth` (infinity: no wrapping).
Vec2 MeasureText(std::string_view text, const TextSettings& settings,
                 float maxWidth = std::numeric_limits<float>::infinity());

// Adds the glyph quads to an overlay: a local point p lands on origin + p * scale pixels; colours are
// multiplied by `tint`.
void AppendTextQuads(const TextLayout& layout, Vec2 origin, float scale, Color tint, Overlay2D& out);
// An outline around the same glyphs: eight copies in `color` (each glyph's own alpha kept), offset
// by `width` pixels around the glyph; drawn before the text itself.
void AppendTextOutline(const TextLayout& layout, Vec2 origin, float scale, Color color, float width, Overlay2D& out);

}  // namespace av
