#pragma once
// The autoplay: a bot that plays the game from whatever progress it finds, as a player would. It
// acts only through the finger (drags along walking paths and taps on named screen widgets, the
// very moves the scenario runner makes) and decides from what a player sees, read from the state
// dump: sources, sites and their counters, pads and their prices, the market's board, coins on the
// ground, the mine's pile, the smelter, the popup, the advert showing, the level menu. It gathers,
// builds, sells, picks the coins up, buys pads with coins or by watching adverts to the end, runs
// gold from the mine to the smelter and sails each island's ship, until island 4 opens; there it
// looks at the level menu and stops.
//
// It keeps a record per island (game time to the ship, coins earned and spent, pads bought,
// adverts watched, pieces gathered by the player and by workers, distance walked, and the stored
// progress when the next island opened) for the report.
#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/scenario.h"
#include "platform/scene/scene.h"

namespace av {

class Autoplay {
 public:
  enum class Status { Running, Done };
  // The island whose opening ends the run.
  static constexpr int kLastIsland = 4;

  explicit Autoplay(ScenarioHooks hooks);
  ~Autoplay();
  Autoplay(const Autoplay&) = delete;
  Autoplay& operator=(const Autoplay&) = delete;

  // Called once per frame before the frame runs: looks, decides and moves the finger.
  Status Tick(Scene& scene);
  // Closes the record of the island being played (the run ends).
  void Finish(Scene& scene);
  bool finished() const;  // island 4 opened and the level menu showed it

  nlohmann::json Report() const;
  std::string Table() const;
  bool WriteReport(const std::string& file, std::string& error) const;

 private:
  struct Brain;
  std::unique_ptr<Brain> brain_;
};

}  // namespace av
