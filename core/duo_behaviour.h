#pragma once
// The base class of every game component that reaches a manager. The references are plain,
// non-owning: the managers live as long as the main scene.
#include "core/root_manager.h"
#include "platform/scene/scene.h"

namespace av {

class DuoBehaviour : public Component {
 public:
  GUIManager* uiManager = nullptr;
  LevelManager* levelManager = nullptr;
  AudioManager* audioManager = nullptr;
  AnimationManager* animManager = nullptr;
  GamePlayManager* gameplayManager = nullptr;
  WorldManager* worldManager = nullptr;
  ItemManager* itemManager = nullptr;
  BestAdManager* adManager = nullptr;

  // Copies the eight registry slots.
  void LoadManagers() {
    uiManager = RootManager::uiManager;
    levelManager = RootManager::levelManager;
    audioManager = RootManager::audioManager;
    animManager = RootManager::animManager;
    gameplayManager = RootManager::gameplayManager;
    worldManager = RootManager::worldManager;
    itemManager = RootManager::itemManager;
    adManager = RootManager::adManager;
  }

  // Game components load their manager references first thing when they start; an override calls
  // DuoBehaviour::Start() (or LoadManagers) before its own work.
  void Start() override { LoadManagers(); }
};

}  // namespace av
