#pragma once
// The screen overlay: what the screen interface draws on top of the 3D view each frame, as textured
// quads in screen pixels (origin bottom left, y up), drawn in the order they were added. Images are
// CPU-side RGBA8 pixel buffers; the renderer uploads one again whenever its version changes.
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/scene/math.h"

namespace av {

struct Image2D {
  int width = 0, height = 0;
  std::vector<std::uint8_t> rgba;  // width * height * 4, rows bottom to top
  std::uint64_t version = 1;       // bump after changing pixels
  bool filter = true;              // linear filtering (false: nearest)
};

struct Quad2D {
  Vec2 min{0, 0}, max{0, 0};       // pixels
  Vec2 uvMin{0, 0}, uvMax{1, 1};
  Color color = Color::White();    // multiplies the image (or is the colour of a solid quad)
  std::shared_ptr<const Image2D> image;  // empty: solid colour
  float rotation = 0;              // degrees about the quad's centre, counter-clockwise
};

class Overlay2D {
 public:
  void Clear() { quads_.clear(); }
  void Add(const Quad2D& q) { quads_.push_back(q); }
  const std::vector<Quad2D>& quads() const { return quads_; }

 private:
  std::vector<Quad2D> quads_;
};

}  // namespace av
