#pragma once
// The state dump: one JSON document of the game as a player and a tester see it. Each part of the
// game adds its keys through a contributor; keys once published keep their names and meaning.
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "platform/scene/scene.h"

namespace av {

// Whether the state dump may be written to `file`: a regular file (replaced) or a new path in an
// existing folder. A symbolic link, a directory, a FIFO, a device or a socket there is refused,
// with the reason in `error`.
bool StateDumpTargetUsable(const std::string& file, std::string& error);
// The same for any output file the game writes; `what` names it in the message ("the state dump").
bool OutputTargetUsable(const std::string& file, const std::string& what, std::string& error);
// Writes `text` to `file` atomically (a temporary file of its own in the same folder, opened new and
// never through a link, renamed into place), only to a regular file or a new path.
bool WriteOutputFile(const std::string& file, const std::string& text, const std::string& what, std::string& error);

class StateDump {
 public:
  using Contributor = std::function<void(Scene&, nlohmann::json&)>;
  // A part of the dump and the top-level keys it writes (or adds to; parts that add to the same key
  // run in the order they were added). A part that names no keys runs for every build.
  void Add(std::string name, std::vector<std::string> keys, Contributor c);
  // "prefs", "time", "frames", "objects", then every contributor's keys.
  nlohmann::json Build(Scene& scene) const;
  // Only the parts that write one of `keys` (the scenario's checks read a few keys each frame, and
  // the whole document is far dearer to make).
  nlohmann::json Build(Scene& scene, const std::vector<std::string>& keys) const;
  // The top-level keys the built-in parts write, and each added part's.
  std::vector<std::string> Keys() const;
  struct Part {
    std::string name;
    std::vector<std::string> keys;
    Contributor write;
  };
  const std::vector<Part>& parts() const { return contributors_; }
  // Writes Build() to `file` (atomically: a temporary file of its own in the same folder, renamed
  // into place). Only a regular file or a new path is written (StateDumpTargetUsable); anything
  // else there is refused and left as it is.
  bool Write(Scene& scene, const std::string& file, std::string& error) const;

 private:
  nlohmann::json BuildWith(Scene& scene, const std::vector<std::string>* keys) const;
  std::vector<Part> contributors_;
};

}  // namespace av
