#include "app/systems.h"

#include <chrono>
#include <nlohmann/json.hpp>
#include <thread>

#include "platform/input/input.h"
#include "platform/input/screen.h"

namespace av {

struct EngineSystems::Impl {
  InputSystem input;
  bool headless = true;
  Options opt;
  std::chrono::steady_clock::time_point frameStart = std::chrono::steady_clock::now();
};

EngineSystems::EngineSystems() : impl_(std::make_unique<Impl>()) {}
EngineSystems::~EngineSystems() { SetGameInput(nullptr); }

bool EngineSystems::Install(Scene& scene, const Options& opt, std::string& error) {
  (void)error;
  impl_->opt = opt;
  impl_->headless = opt.headless;
  Screen::SetSize(opt.screenWidth, opt.screenHeight);
  if (opt.safeArea) Screen::SetSafeArea({opt.safeArea->x, opt.safeArea->y, opt.safeArea->w, opt.safeArea->h});
  SetGameInput(&impl_->input);
  scene.AddSystem(&impl_->input);
  return true;
}

void EngineSystems::Uninstall(Scene& scene) {
  scene.Clear();
  scene.RemoveSystem(&impl_->input);
  SetGameInput(nullptr);
}

bool EngineSystems::PumpEvents() { return true; }
void EngineSystems::Present() {}
void EngineSystems::Pace() {}

bool EngineSystems::Screenshot(const std::string& file, std::string& error) {
  error = "no renderer to take a screenshot of '" + file + "'";
  return false;
}

void EngineSystems::AddDumps(StateDump& dump) { (void)dump; }

ScenarioHooks EngineSystems::ScenarioHooksFor(Scene& scene, StateDump& dump) {
  ScenarioHooks h;
  InputSystem* in = &impl_->input;
  h.pointerDown = [in](float x, float y) { in->PointerDown(x, y); };
  h.pointerMove = [in](float x, float y) { in->PointerMove(x, y); };
  h.pointerUp = [in](float x, float y) { in->PointerUp(x, y); };
  h.key = [in](const std::string& name, bool down) {
    const KeyCode k = KeyCodeFromName(name);
    if (k == KeyCode::None) return false;
    if (down)
      in->KeyDown(k);
    else
      in->KeyUp(k);
    return true;
  };
  h.screenWidth = [] { return static_cast<float>(Screen::width()); };
  h.screenCentre = [] { return Vec2(Screen::width() * 0.5f, Screen::height() * 0.5f); };
  h.dump = [&scene, &dump](const std::string& file, std::string& error) { return dump.Write(scene, file, error); };
  h.state = [&scene, &dump] { return dump.Build(scene); };
  return h;
}

}  // namespace av
