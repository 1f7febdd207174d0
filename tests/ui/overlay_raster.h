#pragma once
// A small CPU painter for the screen overlay, so tests and the showcase driver can look at what the
// screen interface draws without a window.
#include <string>

#include "platform/render/draw2d.h"

namespace av {

// Paints the quads in order over `clear` (straight alpha "over", bilinear sampling, rotation).
Image2D RasterizeOverlay(const Overlay2D& overlay, int width, int height, Color clear);
bool WritePng(const std::string& path, const Image2D& image);
// The colour at a pixel (origin bottom left).
Color PixelAt(const Image2D& image, int x, int y);

}  // namespace av
