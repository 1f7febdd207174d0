// Colour parsing and the rich-text tag parser.
#include <cctype>
#include <charconv>
#include <cstdlib>
#include <string>

#include "platform/text/text.h"

namespace av {
namespace {

// Parses colours, decodes UTF-8 and splits tagged text into spans of uniform style. ParseRichText
// scans for tags, lets ParseTag classify what lies between the angle brackets, and keeps the
// current style plus stacks of earlier styles for closing tags to restore. Text gathers in a
// pending buffer that must be flushed before the style changes. Whatever is not a valid tag stays
// in the text as written, so malformed markup is shown instead of causing an error.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

struct NamedColor {
  const char* name;
  Color color;
};
constexpr NamedColor kNamed[] = {
    {"black", {0, 0, 0, 1}},
    {"blue", {0, 0, 1, 1}},
    {"clear", {0, 0, 0, 0}},
    {"cyan", {0, 1, 1, 1}},
    {"gray", {0.5f, 0.5f, 0.5f, 1}},
    {"grey", {0.5f, 0.5f, 0.5f, 1}},
    {"green", {0, 0.5f, 0, 1}},
    {"lightblue", {0.68f, 0.85f, 0.9f, 1}},
    {"magenta", {1, 0, 1, 1}},
    {"orange", {1, 0.65f, 0, 1}},
    {"purple", {0.5f, 0, 0.5f, 1}},
    {"red", {1, 0, 0, 1}},
    {"white", {1, 1, 1, 1}},
    {"yellow", {1, 0.92f, 0.016f, 1}},
};

}  // namespace

bool ParseHtmlColor(std::string_view text, Color& out) {
  // The two accepted lengths guarantee complete digit pairs after '#', so text[i + 1] stays in
  // range. Six digits leave alpha at 1: "#FF8000" gives 1, about 0.502, 0 and 1. On failure `out`
  // is untouched.
  if ((text.size() != 7 && text.size() != 9) || text[0] != '#') return false;
  float c[4] = {1, 1, 1, 1};
  for (std::size_t i = 1, k = 0; i < text.size(); i += 2, ++k) {
    int hi = HexValue(text[i]), lo = HexValue(text[i + 1]);
    if (hi < 0 || lo < 0) return false;
    c[k] = static_cast<float>(hi * 16 + lo) / 255.0f;
  }
  out = Color(c[0], c[1], c[2], c[3]);
  return true;
}

bool ParseColorOrName(std::string_view text, Color& out) {
  if (ParseHtmlColor(text, out)) return true;
  for (const auto& n : kNamed)
    if (EqualsNoCase(text, n.name)) {
      out = n.color;
      return true;
    }
  return false;
}

std::u32string DecodeUtf8(std::string_view s) {
  std::u32string out;
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    // The lead byte's high bits give the sequence length. A stray continuation byte, or one of
    // 0xF8 and above, gives 0.
    int len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    if (len == 0 || i + len > s.size()) {
      out.push_back(0xFFFD);
      ++i;
      continue;
    }
    // Keeps the payload bits of the lead byte, and each continuation byte adds six more: C3 A9
    // becomes 3 * 64 + 41 = 0xE9.
    char32_t cp = len == 1 ? c : len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
    bool ok = true;
    for (int k = 1; k < len; ++k) {
      unsigned char d = static_cast<unsigned char>(s[i + k]);
      if ((d >> 6) != 0x2) {
        ok = false;
        break;
      }
      cp = (cp << 6) | (d & 0x3F);
    }
    if (!ok) {
      // Skipping a single byte lets decoding resume at the next possible lead byte: C3 41 yields
      // U+FFFD and then 'A'.
      out.push_back(0xFFFD);
      ++i;
      continue;
    }
    out.push_back(cp);
    i += len;
  }
  return out;
}

namespace {

// A size of 0 means no absolute size is set, in which case sizeScale multiplies the base size in
// LayoutText.
struct Style {
  bool hasColor = false;
  Color color = Color::White();
  float size = 0;
  float sizeScale = 1;
};

enum class TagKind { None, Color, EndColor, Size, EndSize, Bold, EndBold };

struct Tag {
  TagKind kind = TagKind::None;
  Color color;
  float size = 0;
  bool relative = false;
};

bool ParseNumber(std::string_view s, float& out) {
  if (s.empty()) return false;
  std::string tmp(s);
  char* end = nullptr;
  float v = std::strtof(tmp.c_str(), &end);
  // The whole string must be consumed, so "12px" fails. Writing !(v > 0) also rejects NaN, and the
  // upper limit rejects infinity.
  if (end != tmp.c_str() + tmp.size() || !(v > 0) || v > 10000) return false;
  out = v;
  return true;
}

std::string_view Unquote(std::string_view v) {
  if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
    return v.substr(1, v.size() - 2);
  return v;
}

// `body` is what lies between '<' and '>'.
Tag ParseTag(std::string_view body) {
  Tag t;
  if (EqualsNoCase(body, "b")) t.kind = TagKind::Bold;
  else if (EqualsNoCase(body, "/b")) t.kind = TagKind::EndBold;
  else if (EqualsNoCase(body, "/color")) t.kind = TagKind::EndColor;
  else if (EqualsNoCase(body, "/size")) t.kind = TagKind::EndSize;
  else if (body.size() > 6 && EqualsNoCase(body.substr(0, 6), "color=")) {
    if (ParseColorOrName(Unquote(body.substr(6)), t.color)) t.kind = TagKind::Color;
  } else if (body.size() > 5 && EqualsNoCase(body.substr(0, 5), "size=")) {
    std::string_view v = Unquote(body.substr(5));
    if (!v.empty() && v.back() == '%') {
      v.remove_suffix(1);
      // Set before the number is checked, which is harmless: if parsing fails the kind stays None
      // and the tag is treated as text.
      t.relative = true;
    }
    if (ParseNumber(v, t.size)) t.kind = TagKind::Size;
  }
  return t;
}

}  // namespace

std::vector<RichSpan> ParseRichText(std::string_view text) {
  std::vector<RichSpan> spans;
  // Each stack stores whole styles, but a closing tag restores just its own part. Tags may
  // therefore overlap: after <color=red><size=20></color> the size is still 20.
  std::vector<Style> colors, sizes;  // open tags
  int bold = 0;
  Style cur;
  std::string pending;

  auto flush = [&] {
    if (pending.empty()) return;
    RichSpan s;
    s.text = std::move(pending);
    pending.clear();
    s.hasColor = cur.hasColor;
    s.color = cur.color;
    s.size = cur.size;
    s.sizeScale = cur.sizeScale;
    s.bold = bold > 0;
    // Neighbouring spans of equal style are merged, so tags that change nothing do not split the
    // text.
    if (!spans.empty()) {
      RichSpan& last = spans.back();
      if (last.hasColor == s.hasColor && last.color == s.color && last.size == s.size &&
          last.sizeScale == s.sizeScale && last.bold == s.bold) {
        last.text += s.text;
        return;
      }
    }
    spans.push_back(std::move(s));
  };

  std::size_t i = 0;
  while (i < text.size()) {
    if (text[i] == '<') {
      std::size_t close = text.find('>', i + 1);
      std::size_t reopen = text.find('<', i + 1);
      // If another '<' comes before the next '>', this one is literal. In "a < b <b>c" the first
      // bracket stays text and the tag still works.
      if (close != std::string_view::npos && (reopen == std::string_view::npos || reopen > close)) {
        Tag t = ParseTag(text.substr(i + 1, close - i - 1));
        bool used = true;
        switch (t.kind) {
          case TagKind::Color:
            flush();
            colors.push_back(cur);
            cur.hasColor = true;
            cur.color = t.color;
            break;
          case TagKind::EndColor:
            if (colors.empty()) {
              used = false;
              break;
            }
            flush();
            cur.hasColor = colors.back().hasColor;
            cur.color = colors.back().color;
            colors.pop_back();
            break;
          case TagKind::Size:
            flush();
            sizes.push_back(cur);
            if (t.relative) {
              // A percentage compounds with what is in force: 50% inside size 20 gives 10, while
              // 150% inside 200% gives a scale of 3.
              if (cur.size > 0) cur.size *= t.size / 100.0f;
              else cur.sizeScale *= t.size / 100.0f;
            } else {
              cur.size = t.size;
              cur.sizeScale = 1;
            }
            break;
          case TagKind::EndSize:
            if (sizes.empty()) {
              used = false;
              break;
            }
            flush();
            cur.size = sizes.back().size;
            cur.sizeScale = sizes.back().sizeScale;
            sizes.pop_back();
            break;
          case TagKind::Bold:
            flush();
            ++bold;
            break;
          case TagKind::EndBold:
            // A closing tag without an open partner is kept as text, and the counter cannot go
            // below zero.
            if (bold == 0) {
              used = false;
              break;
            }
            flush();
            --bold;
            break;
          case TagKind::None:
            used = false;
            break;
        }
        if (used) {
          i = close + 1;
          continue;
        }
      }
    }
    // Copies one byte, even for a rejected '<', so the rest of that would-be tag is scanned as
    // ordinary text. Multi-byte UTF-8 passes through intact because its bytes never equal '<'.
    pending.push_back(text[i]);
    ++i;
  }
  // Emits the tail; tags left open simply apply to the end of the text.
  flush();
  return spans;
}

// Uses the same parser as the layout, so it removes exactly the tags that would take effect and
// keeps the literal ones.
std::string StripRichText(std::string_view text) {
  std::string out;
  for (auto& s : ParseRichText(text)) out += s.text;
  return out;
}

}  // namespace av
