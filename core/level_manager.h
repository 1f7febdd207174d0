#pragma once
// Island numbering: the island being played (currentLevel, 1, 2, 3, ... without end) and the level
// template it uses (realLevel, wrapping around the templates shipped), the analytics reports, and
// the moves between islands.
#include <string>
#include <vector>

#include "core/duo_behaviour.h"
#include "platform/scene/registry.h"
#include "platform/time/routine.h"

namespace av {

class LevelManager : public DuoBehaviour {
 public:
  static constexpr int START_LEVEL = -1;
  int numLevels = 3;
  std::vector<std::string> worldNames{"World 1", "World 2", "World 3"};
  std::vector<std::string> infoTexts{"Welcome to Ambervoss!", "Unlock Farming & Smelting", "Coming soon"};
  AV_FIELDS(LevelManager, numLevels, worldNames, infoTexts)

  int currentLevel() const { return currentLevel_; }
  int realLevel() const { return realLevel_; }

  void Awake() override;

  // The template number of island `level`: ((level - 1) mod numLevels) + 1, always in 1..numLevels.
  int GetRealLevelToPlay(int level) const;
  void InitWithLevel(int level);

  void OnLevelStart();
  void OnLevelSuccess();
  void OnLevelFail();
  void OnLevelEnd();
  // Moves on after a won island to the next island number. Winning the furthest island reached
  // also stores the new number and forgets the saved buildings; an older island leaves both.
  void NextLevel();
  // Travels to island `toThisLevel` behind the transition (only from the main menu or play).
  void ChangeLevel(int toThisLevel, const std::string& worldName, int levelNo);

 private:
  void ResetLevel(int level);
  void UpdateLevelScene();
  Routine PrepareNewLevel();

  int currentLevel_ = 1;
  int realLevel_ = 1;
};

}  // namespace av
