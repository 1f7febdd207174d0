#pragma once
// The screen overlay: what the screen interface draws on top of the 3D view each frame, as textured
// quads in screen pixels (origin bottom left, y up), drawn in the order they were added. Images are
// CPU-side RGBA8 pixel buffers; the renderer uploads one again whenever its version changes.
#include <cstdint>
#include <functional>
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

// Producers (the screen interface, an open card) either add quads directly or hand over a painter
// that adds them. A deferred overlay (a headless run, where only the frame's statistics read it)
// keeps the painters and runs them, in order, when its quads are first read; a painter must then
// draw what it would have drawn when handed over, so nothing may change in between (the headless
// loop reads between frames). Otherwise a painter runs at once.
class Overlay2D {
 public:
  using Painter = std::function<void(Overlay2D&)>;
  void Clear() {
    quads_.clear();
    painters_.clear();
  }
  void Add(const Quad2D& q) {
    if (!painters_.empty() && !painting_) RunPainters();  // after what was handed over before
    quads_.push_back(q);
  }
  void Paint(Painter p) {
    if (deferred_)
      painters_.push_back(std::move(p));
    else
      p(*this);
  }
  const std::vector<Quad2D>& quads() const {
    RunPainters();
    return quads_;
  }
  void SetDeferred(bool on) {
    if (!on) RunPainters();
    deferred_ = on;
  }
  bool deferred() const { return deferred_; }
  std::size_t pendingPainters() const { return painters_.size(); }

 private:
  void RunPainters() const {
    if (painters_.empty() || painting_) return;
    auto* self = const_cast<Overlay2D*>(this);
    std::vector<Painter> run;
    run.swap(self->painters_);
    self->painting_ = true;
    for (auto& p : run) p(*self);
    self->painting_ = false;
  }
  std::vector<Quad2D> quads_;
  std::vector<Painter> painters_;
  bool deferred_ = false;
  bool painting_ = false;
};

}  // namespace av
