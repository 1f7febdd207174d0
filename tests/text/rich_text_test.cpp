/*
 * Runs the markup and UTF-8 parsers over tables of inputs and expected results. The colour tests
 * come first because colour tags take the same notations, then the splitting of tagged text into
 * styled spans, the tags that must survive as plain text, and the decoding of bytes to code
 * points. Failed checks print the input, which identifies the table row.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "platform/text/text.h"

namespace av {
namespace {

// The tolerance of 0.001 is below one 8-bit step, 1/255 or about 0.004, so it absorbs float
// rounding but still catches a channel that is off by one.
bool Near(const Color& a, const Color& b) {
  return std::fabs(a.r - b.r) < 1e-3f && std::fabs(a.g - b.g) < 1e-3f && std::fabs(a.b - b.b) < 1e-3f &&
         std::fabs(a.a - b.a) < 1e-3f;
}

TEST(ParseHtmlColor, AcceptsHashAndSixOrEightHexDigits) {
  // Two hex digits make a channel: 2C is 44, CF is 207, 8D is 141. Six digits leave alpha at 1; a
  // fourth pair sets it, so 80 gives 128/255.
  struct Case {
    const char* text;
    Color expected;
  } cases[] = {
      {"#FFFFFF", {1, 1, 1, 1}},
      {"#000000", {0, 0, 0, 1}},
      {"#2CCF8D", {44 / 255.f, 207 / 255.f, 141 / 255.f, 1}},
      {"#2ccf8d", {44 / 255.f, 207 / 255.f, 141 / 255.f, 1}},
      {"#FF000080", {1, 0, 0, 128 / 255.f}},
  };
  for (const auto& c : cases) {
    Color out = Color::Clear();
    EXPECT_TRUE(ParseHtmlColor(c.text, out)) << c.text;
    EXPECT_TRUE(Near(out, c.expected)) << c.text;
  }
}

TEST(ParseHtmlColor, RejectsEverythingElseAndLeavesTheColour) {
  // Several entries have the right length and fail only on a character: a second hash, a minus
  // sign that a general number parser might accept, or a bad last digit after five good ones.
  const char* bad[] = {"", "#", "FFFFFF", "#FFFFF", "#FFFFFFF", "#GGGGGG", "#12345G", " #FFFFFF",
                       "#FFFFFF ", "red", "#FFFFFFFFF", "##FFFFF", "#-12345"};
  for (const char* b : bad) {
    // A distinctive starting colour shows whether a rejected string wrote some channels before
    // failing. These fractions are exact in binary, so plain equality works.
    Color out(0.25f, 0.5f, 0.75f, 0.125f);
    EXPECT_FALSE(ParseHtmlColor(b, out)) << "'" << b << "'";
    EXPECT_EQ(out, Color(0.25f, 0.5f, 0.75f, 0.125f)) << b;
  }
}

TEST(ParseColorOrName, KnowsNamedColoursCaseInsensitively) {
  Color c;
  ASSERT_TRUE(ParseColorOrName("Red", c));
  EXPECT_EQ(c, Color(1, 0, 0, 1));
  ASSERT_TRUE(ParseColorOrName("white", c));
  EXPECT_EQ(c, Color(1, 1, 1, 1));
  ASSERT_TRUE(ParseColorOrName("#0000FF", c));
  EXPECT_EQ(c, Color(0, 0, 1, 1));
  // The whole name must match; a known name at the start is not enough.
  EXPECT_FALSE(ParseColorOrName("reddish", c));
}

struct SpanExpect {
  std::string text;
  bool hasColor;
  Color color;
  // Zero means that no absolute size is in force, and the relative scale below then carries any
  // percentage.
  float size;
  float sizeScale;
  bool bold;
};

void ExpectSpans(const std::string& input, const std::vector<SpanExpect>& expected) {
  auto spans = ParseRichText(input);
  // This must be fatal, since the loop indexes both lists by the same number. It leaves only this
  // helper, so the caller goes on to its next case.
  ASSERT_EQ(spans.size(), expected.size()) << input;
  for (std::size_t i = 0; i < spans.size(); ++i) {
    const auto& s = spans[i];
    const auto& e = expected[i];
    EXPECT_EQ(s.text, e.text) << input << " span " << i;
    EXPECT_EQ(s.hasColor, e.hasColor) << input << " span " << i;
    if (e.hasColor) {
      EXPECT_TRUE(Near(s.color, e.color)) << input << " span " << i;
    }
    EXPECT_FLOAT_EQ(s.size, e.size) << input << " span " << i;
    EXPECT_FLOAT_EQ(s.sizeScale, e.sizeScale) << input << " span " << i;
    EXPECT_EQ(s.bold, e.bold) << input << " span " << i;
  }
}

const Color kGreen{44 / 255.f, 207 / 255.f, 141 / 255.f, 1};
const Color kRed{1, 0, 0, 1};

TEST(ParseRichText, TagsSplitTheTextIntoStyledRuns) {
  struct Case {
    std::string input;
    std::vector<SpanExpect> spans;
  };
  // Closing a tag brings back the enclosing style, so c is red again after the green b. A
  // percentage inside an absolute size is resolved at once: 50% of 40 gives size 20 and scale 1.
  // With no absolute size around it, 150% stays a scale of 1.5.
  std::vector<Case> cases = {
      {"plain", {{"plain", false, {}, 0, 1, false}}},
      {"", {}},
      {"Mounts have <color=#2CCF8D>special</color> features",
       {{"Mounts have ", false, {}, 0, 1, false},
        {"special", true, kGreen, 0, 1, false},
        {" features", false, {}, 0, 1, false}}},
      {"<color=red>a<color=#2CCF8D>b</color>c</color>d",
       {{"a", true, kRed, 0, 1, false},
        {"b", true, kGreen, 0, 1, false},
        {"c", true, kRed, 0, 1, false},
        {"d", false, {}, 0, 1, false}}},
      {"x<size=50>big</size>y",
       {{"x", false, {}, 0, 1, false}, {"big", false, {}, 50, 1, false}, {"y", false, {}, 0, 1, false}}},
      {"<size=150%>half again</size>", {{"half again", false, {}, 0, 1.5f, false}}},
      {"<size=40><size=50%>in</size></size>", {{"in", false, {}, 20, 1, false}}},
      {"<b>bold</b> not", {{"bold", false, {}, 0, 1, true}, {" not", false, {}, 0, 1, false}}},
      {"<color=#FF000080>see</color>", {{"see", true, {1, 0, 0, 128 / 255.f}, 0, 1, false}}},
      {"<color=\"#FF0000\">q</color>", {{"q", true, kRed, 0, 1, false}}},
      {"<color=#2CCF8D><size=60>both</size></color>", {{"both", true, kGreen, 60, 1, false}}},
      // Empty styled runs disappear; equal neighbours merge.
      {"a<color=red></color>b", {{"ab", false, {}, 0, 1, false}}},
      {"<b>a</b><b>b</b>", {{"ab", false, {}, 0, 1, true}}},
  };
  for (const auto& c : cases) ExpectSpans(c.input, c.spans);
}

TEST(ParseRichText, UnknownOrBrokenTagsStayLiteral) {
  struct Case {
    const char* input;
    const char* shown;
  } cases[] = {
      {"<i>x</i>", "<i>x</i>"},
      {"a < b > c", "a < b > c"},
      {"<color=#ZZZZZZ>x</color>", "<color=#ZZZZZZ>x</color>"},
      {"<color=>x", "<color=>x"},
      {"<size=abc>x</size>", "<size=abc>x</size>"},
      {"<size=-4>x", "<size=-4>x"},
      {"</color>lonely", "</color>lonely"},
      {"</b>", "</b>"},
      {"<color=red>unclosed", "unclosed"},
      {"<color=red", "<color=red"},
      {"1 <<b>2</b>", "1 <2"},
      {"<b>x</size>", "x</size>"},
  };
  // Only tags that take effect are removed. An opening tag without a closing one still counts, a
  // closing tag that matches no open one stays visible, and in the doubled bracket case the first
  // bracket is text while the second starts a real tag.
  for (const auto& c : cases) EXPECT_EQ(StripRichText(c.input), c.shown) << c.input;
}

TEST(DecodeUtf8, DecodesAndReplacesMalformedBytes) {
  EXPECT_EQ(DecodeUtf8("a\xC3\xA9"), std::u32string(U"a\u00E9"));
  EXPECT_EQ(DecodeUtf8("\xE2\x82\xAC"), std::u32string(U"\u20AC"));
  EXPECT_EQ(DecodeUtf8("\xF0\x9F\x98\x80"), std::u32string(U"\U0001F600"));
  EXPECT_EQ(DecodeUtf8("\xC3"), std::u32string(U"\uFFFD"));
  // A broken sequence costs one replacement character and must not swallow the letter after it.
  // The literal is split because a is a hex digit and would otherwise become part of the escape.
  EXPECT_EQ(DecodeUtf8("\xC3" "a"), std::u32string(U"\uFFFDa"));
  EXPECT_EQ(DecodeUtf8("\xFF" "b"), std::u32string(U"\uFFFDb"));
}

}  // namespace
}  // namespace av
