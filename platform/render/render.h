#pragma once
// The window and the renderer. One RenderSystem per run, added to the scene:
//
//   auto render = CreateRenderSystem(RenderConfig{headless, width, height, fullscreen, vsync});
//   scene.AddSystem(render.get());           // LateStep moves cameras, EndFrame draws
//   each frame: if (!render->PumpEvents()) quit;  scene.Frame(dt);  render->Present();
//   render->SaveScreenshot(path);
//
// The game works in the render resolution (Application::SetResolution; the window's size until set):
// Screen::width/height follow it and pointer events reach the InputSystem in its pixels, origin
// bottom left. The window shows it letterboxed; the pixels drawn are no more than the window shows
// (quality.h), with the anti-aliasing the quality setting picks. The headless backend draws nothing
// but records the same frame statistics.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "platform/render/components.h"
#include "platform/render/draw2d.h"
#include "platform/render/quality.h"
#include "platform/scene/scene.h"

namespace av {

struct RenderConfig {
  bool headless = false;
  int width = 405;    // window size in screen points
  int height = 720;
  bool fullscreen = false;
  bool vsync = true;
  MsaaSetting msaa{};  // samples of the render target: automatic (by the GL renderer) or forced
  std::string title = "Ambervoss";
  bool fullResolution = false;  // draw the render resolution's every pixel, whatever the window shows
};

// What the last drawn frame contained.
struct RenderStats {
  std::uint64_t frames = 0;
  int drawCalls = 0;          // every draw submitted (sky, batches, effects, overlay)
  int meshBatches = 0;        // mesh draws (one per mesh, material and colour run)
  int visibleRenderers = 0;   // mesh renderers drawn
  int culledRenderers = 0;    // enabled renderers outside the camera's view
  int seeThroughRenderers = 0;  // drawn faded (MeshRenderer::fade below 1): parts in front of the player
  int blobShadows = 0;
  int particleSystems = 0;    // systems with live particles
  int particles = 0;
  int trails = 0;             // trails with at least two points
  int trailSegments = 0;
  int labels = 0;
  int labelGlyphs = 0;
  int overlayQuads = 0;
  int overlayDraws = 0;
  bool hasCamera = false;
  int width = 0, height = 0;  // render resolution
  std::vector<std::string> labelTexts;  // texts of the world labels drawn, in scene order
};

// Render resolution and frame rate the game asks for.
struct Application {
  static inline int targetFrameRate = -1;  // frames per second; -1 or 0: as fast as vsync allows
  // Render resolution in pixels (0: the window's size); full screen switches the window.
  static void SetResolution(int width, int height, bool fullscreen);
  static int requestedWidth();
  static int requestedHeight();
  static bool requestedFullscreen();
  static std::uint64_t resolutionVersion();  // bumps on every SetResolution
  static void Reset();
};

// Sleeps so frames start no faster than Application::targetFrameRate; returns the seconds since the
// previous call (what the frame should step).
class FramePacer {
 public:
  double Wait();
 private:
  double last_ = -1;
  double next_ = 0;
};

class RenderSystem : public SceneSystem {
 public:
  // Reads SDL events: window closed -> false; pointer and keys go to GameInput().
  virtual bool PumpEvents() = 0;
  // Shows the frame drawn at EndFrame (swap buffers); paces to Application::targetFrameRate.
  virtual void Present() = 0;
  // Writes the last drawn frame as a PNG. False with a message on stderr when it cannot.
  virtual bool SaveScreenshot(const std::string& path) = 0;
  virtual bool headless() const = 0;
  // Quads drawn on top of the 3D view at EndFrame, in order (the producer clears it).
  Overlay2D& overlay() { return overlay_; }
  const RenderStats& stats() const {
    RefreshStats();
    return stats_;
  }
  // Whether the window's pointer and keys reach the game (off while a script drives the finger, so a
  // desktop mouse resting over the window cannot steer a scripted run).
  void setFeedsInput(bool on) { feedsInput_ = on; }
  bool feedsInput() const { return feedsInput_; }
  int width() const { return width_; }    // render resolution
  int height() const { return height_; }
  // What the window draws: the render target's pixels and samples (0: none), and GL_RENDERER. A
  // headless run draws nothing: 0 x 0, no samples, no renderer.
  int pixelWidth() const { return pixelWidth_; }
  int pixelHeight() const { return pixelHeight_; }
  int samples() const { return samples_; }
  const std::string& renderer() const { return renderer_; }

  void LateStep(Scene& scene) override;

 protected:
  // A system that defers building its frame until somebody looks (headless) builds it here.
  virtual void RefreshStats() const {}

  Overlay2D overlay_;
  mutable RenderStats stats_;
  bool feedsInput_ = true;
  int width_ = 0, height_ = 0;
  int pixelWidth_ = 0, pixelHeight_ = 0;
  int samples_ = 0;
  std::string renderer_;
};

std::unique_ptr<RenderSystem> CreateRenderSystem(const RenderConfig& config);

// Starts the desktop's window system ahead of CreateRenderSystem, while the program has no other
// threads: starting it may fork a helper process (the session bus), and a fork while other threads
// hold locks (the allocator's) can leave the child stuck before it runs the helper. Each start is
// balanced by StopWindowSystem once every window is gone. False when there is no display.
bool StartWindowSystem();
void StopWindowSystem();

// Adds "render": the last frame's statistics, the camera, fog and sky, and the world labels.
void DumpRender(Scene& scene, nlohmann::json& out);

}  // namespace av
