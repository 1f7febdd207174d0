/*
 * Checks text layout, font loading and the conversion of a layout to overlay quads by comparing
 * results with numbers worked out from the same font's metrics, so no glyph widths are hard-coded.
 * The fixture puts the default font at size 40 into shared settings; each fixture test adjusts
 * those settings and then lays out a short string. GoogleTest builds a new fixture for each test,
 * so a changed setting lasts only until the end of its test. The two tests at the end work without
 * the fixture.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "platform/text/text.h"

namespace av {
namespace {

class LayoutTest : public ::testing::Test {
 protected:
  void SetUp() override {
    font = Font::Default();
    // A fatal failure here makes GoogleTest skip the test body, so the tests can use the font
    // without checking it again.
    ASSERT_TRUE(font) << "default font missing: " << Font::DefaultPath();
    st.font = font;
    st.boldFont = font;
    st.fontSize = 40;
  }
  // Measures with the settings as they are at the call, so a test must change the size or font
  // before asking for a width.
  float Width(const char* s) { return MeasureText(s, st).x; }
  std::shared_ptr<Font> font;
  TextSettings st;
};

TEST_F(LayoutTest, FirstCharacterFollowsTheHorizontalAlignment) {
  const Vec2 rect{400, 100};
  const float w = Width("1,250");
  ASSERT_GT(w, 40);
  // Staying below 400 keeps the text on one line and the centred and right-aligned offsets above
  // zero.
  ASSERT_LT(w, 400);
  struct Case {
    HAlign align;
    // With a text width of 100 the expected left edges are 0, 150 and 300.
    float x;
  } cases[] = {{HAlign::Left, 0}, {HAlign::Center, (400 - w) / 2}, {HAlign::Right, 400 - w}};
  for (const auto& c : cases) {
    st.hAlign = c.align;
    TextLayout l = LayoutText("1,250", rect, st);
    Vec2 p;
    ASSERT_TRUE(l.FirstCharacterTopLeft(p));
    EXPECT_NEAR(p.x, c.x, 0.01f) << static_cast<int>(c.align);
    EXPECT_NEAR(p.y, 100, 0.01f);  // top alignment: the first line's box starts at the top
    // The first glyph's ink starts at (or just right of) that corner.
    ASSERT_FALSE(l.glyphs.empty());
    EXPECT_GE(l.glyphs[0].min.x, c.x - 2);
    EXPECT_LE(l.glyphs[0].min.x, c.x + 6);
  }
}

TEST_F(LayoutTest, FirstCharacterSkipsSpacesAndTags) {
  TextLayout l = LayoutText("  <color=red>5</color>", {400, 100}, st);
  Vec2 p;
  ASSERT_TRUE(l.FirstCharacterTopLeft(p));
  // Spaces make no glyph but still move the pen, so the 5 starts two space advances in.
  EXPECT_NEAR(p.x, 2 * font->Advance(' ', 40), 0.01f);
  EXPECT_EQ(l.shown, std::u32string(U"  5"));
  ASSERT_EQ(l.glyphs.size(), 1u);
  // The index counts characters of the shown text, after the tags are dropped: two spaces come
  // first, so the 5 is number 2.
  EXPECT_EQ(l.glyphs[0].charIndex, 2);
  EXPECT_EQ(l.glyphs[0].color, Color(1, 0, 0, 1));

  TextLayout blank = LayoutText("   ", {400, 100}, st);
  EXPECT_FALSE(blank.FirstCharacterTopLeft(p));
}

TEST_F(LayoutTest, VerticalAlignmentPlacesTheBlock) {
  const float lh = font->LineHeight(40);
  struct Case {
    VAlign align;
    // Heights count upward from the bottom of the rectangle. With a line height of 50 the two-line
    // block is 100 tall, and its top lies at 300, 200 or 100.
    float top;
  } cases[] = {{VAlign::Top, 300}, {VAlign::Middle, (300 + 2 * lh) / 2}, {VAlign::Bottom, 2 * lh}};
  for (const auto& c : cases) {
    st.vAlign = c.align;
    TextLayout l = LayoutText("one\ntwo", {400, 300}, st);
    ASSERT_EQ(l.lines.size(), 2u);
    EXPECT_NEAR(l.lines[0].top, c.top, 0.01f);
    EXPECT_NEAR(l.lines[1].bottom, c.top - 2 * lh, 0.01f);
    EXPECT_NEAR(l.lines[0].baseline, c.top - font->Ascent(40), 0.01f);
  }
}

TEST_F(LayoutTest, WrapsAtSpacesAndInsideLongWords) {
  const float wordW = Width("aaaa");
  // Room for one word but not two.
  TextLayout l = LayoutText("aaaa bbbb cc", {wordW + 5, 500}, st);
  ASSERT_EQ(l.lines.size(), 3u);
  EXPECT_EQ(l.lines[0].firstChar, 0);
  // The space at index 4 stays with the first line, so the second starts at 5; likewise the space
  // at 9 puts the third at 10.
  EXPECT_EQ(l.lines[1].firstChar, 5);
  EXPECT_EQ(l.lines[2].firstChar, 10);
  EXPECT_NEAR(l.lines[0].width, wordW, 0.01f);  // the break space does not count
  for (const auto& g : l.glyphs) EXPECT_LE(g.max.x, wordW + 5 + 1) << g.charIndex;

  // A word wider than the rectangle is cut where it overflows.
  TextLayout cut = LayoutText("aaaaaaaa", {wordW + 5, 500}, st);
  ASSERT_EQ(cut.lines.size(), 2u);
  // Four letters fit in the width and the fifth does not, so the cut falls before index 4.
  EXPECT_EQ(cut.lines[1].firstChar, 4);

  // No wrapping when switched off or when the width is zero.
  st.wrap = false;
  EXPECT_EQ(LayoutText("aaaa bbbb cc", {wordW + 5, 500}, st).lines.size(), 1u);
  st.wrap = true;
  // Zero width means no limit; the atlas test below relies on this to keep its long string on one
  // line.
  EXPECT_EQ(LayoutText("aaaa bbbb cc", {0, 500}, st).lines.size(), 1u);
}

TEST_F(LayoutTest, NewlinesLineSpacingAndSizeTags) {
  const float lh = font->LineHeight(40);
  TextLayout l = LayoutText("a\n\nb", {400, 500}, st);
  ASSERT_EQ(l.lines.size(), 3u);
  // The empty middle line takes a full line height. Each newline also uses up an index: a is 0,
  // the newlines are 1 and 2, b is 3.
  EXPECT_NEAR(l.size.y, 3 * lh, 0.01f);
  EXPECT_EQ(l.lines[2].firstChar, 3);

  st.lineSpacing = 1.5f;
  // Spacing scales both lines, the last included: 2 lines times 1.5 gives 3 line heights.
  EXPECT_NEAR(LayoutText("a\nb", {400, 500}, st).size.y, 3 * lh, 0.01f);
  st.lineSpacing = 1;

  TextLayout big = LayoutText("a<size=80>B</size>", {400, 500}, st);
  ASSERT_EQ(big.lines.size(), 1u);
  // The tallest run sets the height of the whole line.
  EXPECT_NEAR(big.size.y, font->LineHeight(80), 0.01f);
  EXPECT_NEAR(big.size.x, font->Advance('a', 40) + font->Advance('B', 80), 0.5f);
}

TEST_F(LayoutTest, TruncateDropsLinesThatDoNotFit) {
  const float lh = font->LineHeight(40);
  st.overflow = TextOverflow::Truncate;
  // The height holds two lines with one unit to spare, which keeps float rounding from deciding
  // the result.
  TextLayout l = LayoutText("one\ntwo\nthree", {400, 2 * lh + 1}, st);
  EXPECT_EQ(l.lines.size(), 2u);
  EXPECT_TRUE(l.truncated);
  for (const auto& g : l.glyphs) EXPECT_LT(g.line, 2);

  TextLayout fits = LayoutText("one\ntwo", {400, 2 * lh + 1}, st);
  EXPECT_FALSE(fits.truncated);
  EXPECT_EQ(fits.lines.size(), 2u);

  st.overflow = TextOverflow::Overflow;
  EXPECT_EQ(LayoutText("one\ntwo\nthree", {400, 2 * lh + 1}, st).lines.size(), 3u);
}

TEST_F(LayoutTest, GlyphsAreRasterisedAtTheRenderPixelSize) {
  st.pixelScale = 2;
  TextLayout l = LayoutText("H", {400, 100}, st);
  ASSERT_EQ(l.glyphs.size(), 1u);
  // Size 40 at pixel scale 2 is rasterised at 80, while quads stay in layout units; hence the
  // halved glyph size below.
  GlyphAtlas& atlas = font->Atlas(80);
  EXPECT_EQ(l.glyphs[0].image, atlas.image());
  const Glyph& g = font->GetGlyph('H', 80);
  Vec2 quad = l.glyphs[0].max - l.glyphs[0].min;
  EXPECT_NEAR(quad.x, g.size.x / 2, 1e-3f);
  EXPECT_NEAR(quad.y, g.size.y / 2, 1e-3f);
  // Its atlas cell carries coverage.
  const Image2D& img = *atlas.image();
  int cx = static_cast<int>((g.uvMin.x + g.uvMax.x) / 2 * img.width);
  // One row in from the cell's lower edge, where the legs of the H should leave ink. The sum below
  // reads every fourth byte, the alpha of each RGBA pixel.
  int bottomRow = static_cast<int>(g.uvMin.y * img.height) + 1;
  int alphaSum = 0;
  for (int x = static_cast<int>(g.uvMin.x * img.width); x < static_cast<int>(g.uvMax.x * img.width); ++x)
    alphaSum += img.rgba[(static_cast<std::size_t>(bottomRow) * img.width + x) * 4 + 3];
  EXPECT_GT(alphaSum, 0) << "no ink along the bottom row of H at column " << cx;
}

TEST_F(LayoutTest, AtlasGrowsWithoutBreakingEarlierQuads) {
  auto fresh = Font::Load(Font::DefaultPath());
  ASSERT_TRUE(fresh);
  st.font = st.boldFont = fresh;
  st.fontSize = 120;
  TextLayout first = LayoutText("A", {0, 0}, st);
  ASSERT_EQ(first.glyphs.size(), 1u);
  // Holding this image keeps it alive, so its height can still be compared after the atlas has
  // moved to another one.
  auto firstImage = first.glyphs[0].image;
  std::string many;
  for (char c = '!'; c <= '~'; ++c) many.push_back(c);
  TextLayout all = LayoutText(many, {0, 0}, st);
  auto nowImage = fresh->Atlas(120).image();
  EXPECT_NE(nowImage, firstImage) << "expected the atlas to have grown";
  EXPECT_GT(nowImage->height, firstImage->height);
  for (const auto& g : all.glyphs) {
    EXPECT_GE(g.uvMin.x, 0);
    EXPECT_LE(g.uvMax.x, 1);
    EXPECT_GE(g.uvMin.y, 0);
    EXPECT_LE(g.uvMax.y, 1);
  }
  // The glyphs of the last layout all come from one image.
  const Image2D* img = all.glyphs.back().image.get();
  EXPECT_EQ(img, nowImage.get());
}

TEST(FontLoad, ReportsMissingAndMalformedFiles) {
  std::string err;
  EXPECT_EQ(Font::Load("/nonexistent/font.ttf", &err), nullptr);
  EXPECT_NE(err.find("cannot open"), std::string::npos) << err;

  auto junk = std::filesystem::temp_directory_path() / "av_text_junk.ttf";
  {
    // The temporary stream closes at the end of the statement, so the bytes are on disk before the
    // font is loaded.
    std::ofstream(junk) << "this is not a font";
  }
  err.clear();
  EXPECT_EQ(Font::Load(junk.string(), &err), nullptr);
  EXPECT_NE(err.find("not a TrueType font"), std::string::npos) << err;
  std::filesystem::remove(junk);

  err.clear();  // a folder opens as a stream but has no bytes to read
  EXPECT_EQ(Font::Load(std::filesystem::temp_directory_path().string(), &err), nullptr);
  EXPECT_FALSE(err.empty());
}

TEST(AppendTextQuads, SnapsToPixelsAndTints) {
  TextSettings st;
  st.fontSize = 30;
  TextLayout l = LayoutText("<color=#FF0000>W</color>", {100, 50}, st);
  ASSERT_EQ(l.glyphs.size(), 1u);
  Overlay2D o;
  AppendTextQuads(l, {10.3f, 20.6f}, 1, Color(1, 1, 1, 0.5f), o);
  ASSERT_EQ(o.quads().size(), 1u);
  const Quad2D& q = o.quads()[0];
  EXPECT_FLOAT_EQ(q.min.x, std::floor(q.min.x));
  EXPECT_FLOAT_EQ(q.min.y, std::floor(q.min.y));
  // Rounding to the nearest pixel moves an edge by at most half a pixel; rounding down could move
  // it by nearly a whole one.
  EXPECT_NEAR(q.min.x, 10.3f + l.glyphs[0].min.x, 0.5f);
  // Tint and glyph colour multiply: opaque red times half-transparent white gives half-transparent
  // red.
  EXPECT_EQ(q.color, Color(1, 0, 0, 0.5f));
  EXPECT_EQ(q.image, l.glyphs[0].image);
}

}  // namespace
}  // namespace av
