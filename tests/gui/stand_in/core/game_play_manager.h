#pragma once
// Stand-in for the game-flow manager while core/ has none: the state and the end of a session,
// counted so the screen tests can see them.
#include "core/duo_behaviour.h"
#include "core/types.h"
#include "platform/scene/weak.h"

#define AV_GUI_GAMEPLAY_STAND_IN 1

namespace av {

class GamePlayManager : public DuoBehaviour {
 public:
  SceneState state = SceneState::MainMenu;
  Weak<GameObject> world;
  int endSessionCalls = 0;
  void Awake() override { RootManager::gameplayManager = this; }
  // Like the real one: the island goes and the game flow is back at the main menu.
  void EndSession() {
    ++endSessionCalls;
    state = SceneState::MainMenu;
    if (GameObject* w = world.get()) scene().Destroy(w);
    world.reset();
  }
};

}  // namespace av
