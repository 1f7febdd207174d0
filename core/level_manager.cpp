#include "core/level_manager.h"

#include "character/char_movement.h"
#include "core/game_play_manager.h"
#include "core/player_preferences.h"
#include "platform/sdk/publisher.h"
#include "ui/gui_manager.h"

namespace av {

void LevelManager::Awake() {
  RootManager::levelManager = this;
  InitWithLevel(PlayerPreferences::GetLevel());
}

int LevelManager::GetRealLevelToPlay(int level) const {
  // A template count below 1 would divide by zero: one template is the least there can be. A
  // remainder that comes out negative (an island number below 1) is wrapped into range as well.
  const int n = numLevels < 1 ? 1 : numLevels;
  int r = (level - 1) % n;
  if (r < 0) r += n;
  return r + 1;
}

void LevelManager::InitWithLevel(int level) {
  currentLevel_ = level;
  realLevel_ = GetRealLevelToPlay(level);
}

void LevelManager::OnLevelStart() {
  if (Publisher* p = GamePublisher()) p->analytics.GameStarted(currentLevel_);
}

void LevelManager::OnLevelSuccess() {
  PlayerPreferences::IncreaseLevel();
  PlayerPreferences::IncreaseWinCount();
  if (Publisher* p = GamePublisher()) p->analytics.GameFinished(true);
  StartRoutine(PrepareNewLevel());
}

void LevelManager::OnLevelFail() {
  PlayerPreferences::IncreaseLoseCount();
  if (Publisher* p = GamePublisher()) p->analytics.GameFinished(false);
  StartRoutine(PrepareNewLevel());
}

void LevelManager::OnLevelEnd() { StartRoutine(PrepareNewLevel()); }

void LevelManager::NextLevel() {
  // Only winning the furthest island reached moves the stored level on and forgets its saved
  // buildings; an older island replayed from the level menu leaves both to the furthest island.
  const bool furthest = currentLevel_ >= PlayerPreferences::GetLevel();
  InitWithLevel(currentLevel_ + 1);
  if (furthest) {
    PlayerPreferences::IncreaseLevel();
    PlayerPreferences::SaveStructures(std::vector<StructureStatus>{});
  }
  if (Publisher* p = GamePublisher()) p->analytics.GameFinished(true);
  UpdateLevelScene();
}

void LevelManager::ChangeLevel(int toThisLevel, const std::string& worldName, int levelNo) {
  if (!gameplayManager) return;
  const SceneState s = gameplayManager->state;
  if (s != SceneState::InGame && s != SceneState::MainMenu) return;
  gameplayManager->state = SceneState::WinStage;
  if (CharMovement* m = gameplayManager->movement.get()) m->StopAll();
  InitWithLevel(toThisLevel);
  if (!uiManager) {  // no screen to cover: straight on to the chosen island
    UpdateLevelScene();
    return;
  }
  Weak<LevelManager> self(this);
  uiManager->UITransition(
      [self] {
        if (LevelManager* l = self.get()) l->UpdateLevelScene();
      },
      worldName, "Traveling to Level " + std::to_string(levelNo));
}

void LevelManager::UpdateLevelScene() {
  if (gameplayManager) gameplayManager->EndSession();
  StartRoutine(PrepareNewLevel());
}

Routine LevelManager::PrepareNewLevel() {
  co_await WaitReal(0.1);
  ResetLevel(currentLevel_);
}

void LevelManager::ResetLevel(int level) {
  InitWithLevel(level);
  if (gameplayManager) gameplayManager->SetupGame(realLevel_);
}

}  // namespace av
