#pragma once
// The registry of the eight managers. Each manager writes itself into its slot when its component is
// created; nothing else writes here and a slot is never cleared. Game components copy the slots with
// DuoBehaviour::LoadManagers.
namespace av {

class LevelManager;
class GUIManager;
class AudioManager;
class GamePlayManager;
class AnimationManager;
class WorldManager;
class ItemManager;
class BestAdManager;

struct RootManager {
  static inline LevelManager* levelManager = nullptr;
  static inline GUIManager* uiManager = nullptr;
  static inline AudioManager* audioManager = nullptr;
  static inline GamePlayManager* gameplayManager = nullptr;
  static inline AnimationManager* animManager = nullptr;
  static inline WorldManager* worldManager = nullptr;
  static inline ItemManager* itemManager = nullptr;
  static inline BestAdManager* adManager = nullptr;
};

}  // namespace av
