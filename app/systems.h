#pragma once
// The engine systems of one run, installed into the scene in frame order, and what the app needs
// of them: events, presenting, pacing, screenshots, the state dump and the scenario hooks.
#include <memory>
#include <string>

#include "app/options.h"
#include "app/scenario.h"
#include "app/state_dump.h"
#include "platform/scene/scene.h"

namespace av {

class EngineSystems {
 public:
  EngineSystems();
  ~EngineSystems();
  EngineSystems(const EngineSystems&) = delete;
  EngineSystems& operator=(const EngineSystems&) = delete;

  bool Install(Scene& scene, const Options& opt, std::string& error);
  void Uninstall(Scene& scene);
  bool PumpEvents();  // false once the window was closed
  void Present();  // shows the frame; a window waits out the rest of the frame at the target rate
  bool Screenshot(const std::string& file, std::string& error);
  void AddDumps(StateDump& dump);
  ScenarioHooks ScenarioHooksFor(Scene& scene, StateDump& dump);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace av
