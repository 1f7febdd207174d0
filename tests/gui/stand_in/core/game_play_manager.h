#pragma once
// Stand-in for the game-flow manager while core/ has none: the state and the end of a session,
// counted so the screen tests can see them.
#include "core/duo_behaviour.h"
#include "core/types.h"

#define AV_GUI_GAMEPLAY_STAND_IN 1

namespace av {

class GamePlayManager : public DuoBehaviour {
 public:
  SceneState state = SceneState::MainMenu;
  int endSessionCalls = 0;
  void Awake() override { RootManager::gameplayManager = this; }
  void EndSession() { ++endSessionCalls; }
};

}  // namespace av
