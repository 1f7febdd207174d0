#pragma once
// Graphics quality: how many samples the render target takes and how many pixels it has.
//
// Anti-aliasing is a setting: automatic (the default) picks none on a software rasterizer, where every
// sample is paid for on the CPU, and 4 samples on a GPU. A forced setting (`--msaa`, or AV_MSAA in
// the environment) wins either way.
//
// The render target never has more pixels than the window shows: a render resolution larger than
// the window's drawable is drawn at the drawable's size (letterboxed to the resolution's aspect),
// as a phone draws at its own screen's size. The game still sees its render resolution as the screen
// (Screen::width/height, pointer positions, the overlay's coordinates). A still image (a screenshot
// run) asks for the full resolution instead.
#include <optional>
#include <string_view>

namespace av {

struct MsaaSetting {
  bool automatic = true;
  int samples = 0;  // when forced: 0 (off), 2, 4 or 8
};

// "auto", "off" (or "0"), "2", "4", "8"; nothing for any other text.
std::optional<MsaaSetting> ParseMsaaSetting(std::string_view text);

// Whether GL_RENDERER names a software rasterizer (Mesa's llvmpipe, softpipe or swrast).
bool IsSoftwareRenderer(std::string_view glRenderer);

// The samples of the render target: the forced count, or by the renderer when automatic; never more
// than the GL allows (`maxSamples`), and 0 for none.
int ChooseMsaaSamples(const MsaaSetting& setting, std::string_view glRenderer, int maxSamples);

struct PixelSize {
  int width = 1, height = 1;
  bool operator==(const PixelSize&) const = default;
};

// The pixel size of the render target for a render resolution (`width` x `height`) shown in a
// drawable of `drawableW` x `drawableH`: the largest size of the resolution's aspect that fits the
// drawable, but no larger than the resolution itself. `full`: the resolution as it is.
PixelSize TargetPixels(int width, int height, int drawableW, int drawableH, bool full);

}  // namespace av
