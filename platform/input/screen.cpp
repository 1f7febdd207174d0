/*
 * Keeps one global record of the screen's size, density and optional safe area, and parses sizes
 * and rectangles from text. Setters repair bad sizes and densities as they store them, while the
 * safe area is stored as given and clipped on each read. The parsers only return values; applying
 * them is up to the caller.
 */
#include "platform/input/screen.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>
#include <vector>

namespace av {

namespace {

struct ScreenState {
  int width = Screen::kDefaultWidth;
  int height = Screen::kDefaultHeight;
  float dpi = Screen::kDefaultDpi;
  std::optional<ScreenRect> safeArea;
};
ScreenState gScreen;

bool ParseNumber(std::string_view s, float& out) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  if (s.empty()) return false;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  // The whole text must be consumed, so "12px" fails; isfinite is needed because from_chars
  // accepts "inf" and "nan".
  return ec == std::errc() && end == s.data() + s.size() && std::isfinite(out);
}

}  // namespace

int Screen::width() { return gScreen.width; }
int Screen::height() { return gScreen.height; }
float Screen::dpi() { return gScreen.dpi; }

ScreenRect Screen::safeArea() {
  const float w = static_cast<float>(gScreen.width), h = static_cast<float>(gScreen.height);
  if (!gScreen.safeArea) return {0, 0, w, h};
  const ScreenRect& a = *gScreen.safeArea;
  float x0 = std::clamp(a.x, 0.f, w), y0 = std::clamp(a.y, 0.f, h);
  // Using x0 and y0 as lower bounds stops the size going negative. On a 1080 wide screen, x 1000
  // with width 200 gives 1000 to 1080, so width 80.
  float x1 = std::clamp(a.x + a.width, x0, w), y1 = std::clamp(a.y + a.height, y0, h);
  return {x0, y0, x1 - x0, y1 - y0};
}

ScreenOrientation Screen::orientation() {
  return gScreen.height >= gScreen.width ? ScreenOrientation::Portrait
                                         : ScreenOrientation::LandscapeLeft;
}

void Screen::SetSize(int width, int height) {
  gScreen.width = std::max(1, width);
  gScreen.height = std::max(1, height);
}
void Screen::SetSafeArea(const ScreenRect& area) { gScreen.safeArea = area; }
void Screen::ClearSafeArea() { gScreen.safeArea.reset(); }
void Screen::SetDpi(float dpi) { gScreen.dpi = dpi > 0 ? dpi : kDefaultDpi; }
void Screen::Reset() { gScreen = ScreenState{}; }

std::optional<ScreenSize> ParseScreenSize(std::string_view text) {
  auto x = text.find_first_of("xX");
  if (x == std::string_view::npos) return std::nullopt;
  auto part = [](std::string_view s, int& out) {
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    // A second separator fails here: "10x20x30" leaves "20x30", where parsing stops at the x.
    return !s.empty() && ec == std::errc() && end == s.data() + s.size() && out >= 1;
  };
  ScreenSize size;
  if (!part(text.substr(0, x), size.width) || !part(text.substr(x + 1), size.height))
    return std::nullopt;
  return size;
}

std::optional<ScreenRect> ParseScreenRect(std::string_view text) {
  float v[4];
  for (int i = 0; i < 4; ++i) {
    auto comma = text.find(',');
    // The first three numbers need a comma after them and the fourth must have none, so "1,2,3"
    // and "1,2,3,4,5" are both refused.
    if ((i < 3) != (comma != std::string_view::npos)) return std::nullopt;
    if (!ParseNumber(text.substr(0, comma), v[i]) || v[i] < 0) return std::nullopt;
    text = i < 3 ? text.substr(comma + 1) : std::string_view{};
  }
  return ScreenRect{v[0], v[1], v[2], v[3]};
}

}  // namespace av
