#pragma once
// The screen the game is shown on: size in pixels, the safe area (the part away from notches and
// rounded corners), pixel density and orientation. Set by the app from the window or the command
// line; read by the screen interface and the game.
#include <optional>
#include <string_view>

namespace av {

// A rectangle in screen pixels, origin bottom left.
struct ScreenRect {
  float x = 0, y = 0, width = 0, height = 0;
  bool operator==(const ScreenRect&) const = default;
};

enum class ScreenOrientation { Portrait, PortraitUpsideDown, LandscapeLeft, LandscapeRight };

struct Screen {
  static constexpr int kDefaultWidth = 1080;
  static constexpr int kDefaultHeight = 1920;
  static constexpr float kDefaultDpi = 160;

  static int width();
  static int height();
  // The safe area; the whole screen until one is set. Always clipped to the screen.
  static ScreenRect safeArea();
  static float dpi();
  // Portrait when the screen is at least as tall as it is wide, else LandscapeLeft.
  static ScreenOrientation orientation();

  // Sizes below 1 pixel become 1.
  static void SetSize(int width, int height);
  static void SetSafeArea(const ScreenRect& area);
  static void ClearSafeArea();  // back to the whole screen
  static void SetDpi(float dpi);
  // Back to the defaults (tests).
  static void Reset();
};

// "1080x1920" → (1080, 1920); nothing for anything else (sizes must be 1 or more).
struct ScreenSize {
  int width = 0, height = 0;
  bool operator==(const ScreenSize&) const = default;
};
std::optional<ScreenSize> ParseScreenSize(std::string_view text);
// "x,y,width,height" in pixels → the rectangle; nothing for malformed text or a negative value.
std::optional<ScreenRect> ParseScreenRect(std::string_view text);

}  // namespace av
