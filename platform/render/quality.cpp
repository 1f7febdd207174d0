/*
 * Works out the render target's sample count and pixel size from plain values, without calling the
 * GL or keeping state.
 */
#include "platform/render/quality.h"

#include <algorithm>
#include <cctype>
#include <string>

namespace av {

std::optional<MsaaSetting> ParseMsaaSetting(std::string_view text) {
  std::string t(text);
  for (char& c : t) c = char(std::tolower(static_cast<unsigned char>(c)));
  if (t == "auto") return MsaaSetting{true, 0};
  if (t == "off" || t == "0") return MsaaSetting{false, 0};
  // The text is one digit here, so subtracting '0' gives the count: "4" becomes 4.
  if (t == "2" || t == "4" || t == "8") return MsaaSetting{false, t[0] - '0'};
  return std::nullopt;
}

bool IsSoftwareRenderer(std::string_view glRenderer) {
  std::string r(glRenderer);
  for (char& c : r) c = char(std::tolower(static_cast<unsigned char>(c)));
  for (const char* name : {"llvmpipe", "softpipe", "swrast", "software rasterizer"})
    if (r.find(name) != std::string::npos) return true;
  return false;
}

int ChooseMsaaSamples(const MsaaSetting& setting, std::string_view glRenderer, int maxSamples) {
  int want = setting.automatic ? (IsSoftwareRenderer(glRenderer) ? 0 : 4) : setting.samples;
  // A forced 8 with a limit of 4 gives 4; a negative limit counts as 0.
  want = std::min(want, std::max(0, maxSamples));
  // A single sample is no anti-aliasing, so 1 becomes 0.
  return want > 1 ? want : 0;
}

PixelSize TargetPixels(int width, int height, int drawableW, int drawableH, bool full) {
  width = std::max(1, width);
  height = std::max(1, height);
  if (full) return {width, height};
  drawableW = std::max(1, drawableW);
  drawableH = std::max(1, drawableH);
  if (drawableW >= width && drawableH >= height) return {width, height};
  // The letterbox fit of the resolution's aspect in the drawable (the rectangle it is shown in).
  const double s = std::min(double(drawableW) / width, double(drawableH) / height);
  // Adding 0.5 rounds to nearest, and the clamp keeps a very thin side at 1 pixel or more. For
  // 1080 x 1920 in 405 x 900, s is 0.375, giving 405 x 720.
  return {std::clamp(int(width * s + 0.5), 1, width), std::clamp(int(height * s + 0.5), 1, height)};
}

}  // namespace av
