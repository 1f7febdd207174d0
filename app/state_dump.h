#pragma once
// The state dump: one JSON document of the game as a player and a tester see it. Each part of the
// game adds its keys through a contributor; keys once published keep their names and meaning.
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "platform/scene/scene.h"

namespace av {

class StateDump {
 public:
  using Contributor = std::function<void(Scene&, nlohmann::json&)>;
  void Add(std::string name, Contributor c);
  // "prefs", "time", "frames", "objects", then every contributor's keys.
  nlohmann::json Build(Scene& scene) const;
  // Writes Build() to `file` (atomically: a temporary file renamed into place).
  bool Write(Scene& scene, const std::string& file, std::string& error) const;

 private:
  std::vector<std::pair<std::string, Contributor>> contributors_;
};

}  // namespace av
