/*
 * Keeps the requested resolution, paces frames, and provides the render system used without a
 * window, plus the render part of the state dump. SetResolution only records a request and raises
 * its version; a render system picks it up through TakeResolution by comparing versions. The
 * windowless system marks its statistics stale at frame end and puts the frame together when they
 * are refreshed.
 */
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>

#include <nlohmann/json.hpp>

#include "platform/input/screen.h"
#include "platform/render/frame.h"
#include "platform/render/render.h"

namespace av {

// ---- application settings

namespace {
struct ResolutionRequest {
  int width = 0, height = 0;
  bool fullscreen = false;
  std::uint64_t version = 0;
};
ResolutionRequest& Requested() {
  static ResolutionRequest r;
  return r;
}
double Now() {
  using namespace std::chrono;
  // The steady clock does not jump when the system time is set, so frame times cannot go negative.
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}
}  // namespace

// A width or height of 0 stands for the window's own size; negative values become 0.
void Application::SetResolution(int width, int height, bool fullscreen) {
  auto& r = Requested();
  r.width = std::max(0, width);
  r.height = std::max(0, height);
  r.fullscreen = fullscreen;
  // Raised even when the values are unchanged, so a repeated call still counts as a new request.
  ++r.version;
}
int Application::requestedWidth() { return Requested().width; }
int Application::requestedHeight() { return Requested().height; }
bool Application::requestedFullscreen() { return Requested().fullscreen; }
std::uint64_t Application::resolutionVersion() { return Requested().version; }
// The version goes back to 0, so a reader that has seen a later one takes this as a change too.
void Application::Reset() {
  targetFrameRate = -1;
  Requested() = ResolutionRequest{};
}

// The outputs are written only when it returns true. Asking for 1280 x 0 in a 1920 x 1080 window
// gives 1280 x 1080.
bool detail::TakeResolution(std::uint64_t& seen, int windowW, int windowH, int& outW, int& outH) {
  const auto& r = Requested();
  if (r.version == seen) return false;
  seen = r.version;
  outW = r.width > 0 ? r.width : windowW;
  outH = r.height > 0 ? r.height : windowH;
  outW = std::clamp(outW, 1, 8192);
  outH = std::clamp(outH, 1, 8192);
  return true;
}

double FramePacer::Wait() {
  double now = Now();
  // The first call has no earlier frame to measure from, so it returns a fixed step.
  if (last_ < 0) {
    last_ = next_ = now;
    return Clock::kHeadlessFrame;
  }
  int fps = Application::targetFrameRate;
  if (fps > 0) {
    double period = 1.0 / fps;
    // Counting from the last due time rather than from now keeps a late wake-up from delaying
    // later frames.
    next_ += period;
    // At 50 fps with next_ at 1.02: if now is 1.03 it stays, if now is 1.05 it moves to 1.05. This
    // also renews a next_ left old while no cap was set.
    if (next_ < now - period) next_ = now;  // fell far behind: do not rush to catch up
    if (next_ > now) std::this_thread::sleep_for(std::chrono::duration<double>(next_ - now));
    now = Now();
  }
  double dt = now - last_;
  last_ = now;
  return dt;
}

void RenderSystem::LateStep(Scene& scene) { UpdateFollowCameras(scene, Time::deltaTime()); }

// ---- headless

namespace {
class NullRenderSystem final : public RenderSystem {
 public:
  explicit NullRenderSystem(const RenderConfig& c) {
    width_ = std::max(1, c.width);
    height_ = std::max(1, c.height);
    // The current sizes go in by value, so the same fields can serve as outputs.
    detail::TakeResolution(seen_, width_, height_, width_, height_);  // one asked for before the system
    Screen::SetSize(width_, height_);
    overlay_.SetDeferred(true);  // drawn only when the frame's statistics are read
  }
  bool PumpEvents() override { return true; }
  void Present() override {}
  bool SaveScreenshot(const std::string& path) override {
    std::fprintf(stderr, "screenshot %s not written: a headless run draws no pixels\n", path.c_str());
    return false;
  }
  bool headless() const override { return true; }
  void EndFrame(Scene& scene) override {
    int w, h;
    if (detail::TakeResolution(seen_, width_, height_, w, h)) {
      width_ = w;
      height_ = h;
      Screen::SetSize(w, h);
    }
    // Nothing is drawn: the frame is only put together when its statistics are read.
    scene_ = &scene;
    ++framesEnded_;
    stale_ = true;
  }

 protected:
  // Builds at most once per ended frame, and shows the scene as it is at the refresh, not as it
  // was at EndFrame.
  void RefreshStats() const override {
    if (!stale_ || !scene_) return;
    stale_ = false;
    detail::BuildFrame(*scene_, width_, height_, overlay_, frame_, stats_);
    stats_.frames = framesEnded_;
  }

 private:
  mutable detail::FrameData frame_;
  std::uint64_t seen_ = 0;
  // Not owned: the scene must still exist when the statistics are refreshed.
  Scene* scene_ = nullptr;
  std::uint64_t framesEnded_ = 0;
  mutable bool stale_ = false;
};
}  // namespace

// A window that cannot be opened is reported but not fatal: the caller gets the windowless system
// instead.
std::unique_ptr<RenderSystem> CreateRenderSystem(const RenderConfig& config) {
  if (!config.headless) {
    std::string error;
    if (auto gl = detail::CreateGlRenderSystem(config, error)) return gl;
    std::fprintf(stderr, "no window (%s); running without one\n", error.c_str());
  }
  return std::make_unique<NullRenderSystem>(config);
}

// ---- state dump

void DumpRender(Scene& scene, nlohmann::json& out) {
  nlohmann::json r = nlohmann::json::object();
  auto color = [](const Color& c) { return nlohmann::json::array({c.r, c.g, c.b, c.a}); };
  auto vec = [](const Vec3& v) { return nlohmann::json::array({v.x, v.y, v.z}); };
  // Without a render system the dump still holds the settings further down.
  if (auto* sys = scene.GetSystem<RenderSystem>()) {
    const RenderStats& s = sys->stats();
    r["headless"] = sys->headless();
    r["frames"] = s.frames;
    r["resolution"] = {s.width, s.height};
    r["drawCalls"] = s.drawCalls;
    r["meshBatches"] = s.meshBatches;
    r["visibleRenderers"] = s.visibleRenderers;
    r["seeThroughRenderers"] = s.seeThroughRenderers;
    r["culledRenderers"] = s.culledRenderers;
    r["blobShadows"] = s.blobShadows;
    r["particleSystems"] = s.particleSystems;
    r["particles"] = s.particles;
    r["trails"] = s.trails;
    r["labels"] = s.labelTexts;
    r["overlayQuads"] = s.overlayQuads;
    r["pixels"] = {sys->pixelWidth(), sys->pixelHeight()};
    r["msaa"] = sys->samples();
    r["renderer"] = sys->renderer();
  }
  r["targetFrameRate"] = Application::targetFrameRate;
  // Only the first tagged object with an active camera is written; if there is none, the camera
  // key is left out.
  for (GameObject* o : scene.FindGameObjectsWithTag("MainCamera"))
    if (auto* c = o->GetComponent<Camera>(); c && c->isActiveAndEnabled()) {
      r["camera"] = {{"position", vec(c->transform().position())},
                     {"eulerAngles", vec(c->transform().eulerAngles())},
                     {"fieldOfView", c->fieldOfView}};
      break;
    }
  r["fog"] = {{"enabled", RenderSettings::fog},
              {"color", color(RenderSettings::fogColor)},
              {"start", RenderSettings::fogStartDistance},
              {"end", RenderSettings::fogEndDistance}};
  if (auto& sky = RenderSettings::skybox())
    r["sky"] = {{"_Color1", color(sky->GetColor("_Color1"))}, {"_Color2", color(sky->GetColor("_Color2"))}};
  out["render"] = std::move(r);
}

}  // namespace av
