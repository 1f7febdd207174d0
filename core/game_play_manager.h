#pragma once
// The game session: shared templates, island setup from its level template, start of play, the win
// stage at the ship, putting a fallen player back, the session counters, camera shake and the end of
// a session.
#include <map>
#include <memory>
#include <string>

#include "core/duo_behaviour.h"
#include "core/save_status.h"
#include "core/types.h"
#include "platform/assets/template.h"
#include "platform/scene/registry.h"
#include "platform/scene/weak.h"
#include "platform/time/routine.h"

namespace av {

class ParticleSystem;
class NavMeshSurface;
class FollowCamera;
class CharMovement;
class CharAnimator;
class CharCollector;
class CharInteractor;
class CharEquipments;
class PlayerTutorial;

class GamePlayManager : public DuoBehaviour {
 public:
  float treeRespawnTime = 19;
  float stoneRespawnTime = 15;
  float shipEndingAnimDuration = 6;
  std::map<std::string, Weak<ParticleSystem>> vfx;
  std::map<std::string, Weak<ParticleSystem>> playerVFX;
  std::map<std::string, std::shared_ptr<const Template>> prefabs;
  std::map<ResourceType, std::shared_ptr<const Template>> resourcePrefabs;
  std::map<StructureType, int> numStructures;
  Weak<GameObject> respawnObject;
  Weak<NavMeshSurface> navMesh;
  Weak<CharMovement> movement;
  Weak<CharAnimator> animator;
  Weak<CharCollector> collector;
  Weak<CharInteractor> interactor;
  Weak<CharEquipments> playerEquipments;
  Weak<PlayerTutorial> tutManager;  // the island's tutorial, if it has one
  Weak<GameObject> world;
  Weak<GameObject> player;
  SceneState state = SceneState::MainMenu;  // the game-flow state
  bool isLevelReady = false;
  int level = 0;
  Weak<FollowCamera> mainVCAM;
  Weak<FollowCamera> mainVCAMshake;  // the same camera: its noise gains drive the shake
  int totalTreeCut = 0;
  int totalStoneBreak = 0;
  int totalStructureBuilt = 0;
  int totalInteractionCompleted = 0;
  bool levelFinishInProgress = false;
  bool isHapticActive = false;
  std::map<std::string, int> structuresCompleted;
  std::map<std::string, int> interactionsCompleted;
  // The player's four upgrade levels as read at setup and written by SaveGameStatus.
  SaveStatus upgradeLevels;
  AV_FIELDS(GamePlayManager, treeRespawnTime, stoneRespawnTime, shipEndingAnimDuration)

  // The three messages of the win check.
  static constexpr const char* kFinishBuildingsText = "Finish all the buildings first.";
  static constexpr const char* kBuyMountsText = "Buy at least two mounts from the stable.";
  static constexpr const char* kBuyItemsText = "Buy all of the items in each level. :)";

  void Awake() override;
  void Start() override;

  // Builds the island of template number `level` (1-based) with the player on it.
  void SetupGame(int level);
  // Begins play from the main menu (only while the UI shows the main menu).
  void StartGame();
  // Tries to end the island at the ship; `movePlayer` is where the player steps to.
  void RunWinStage(Transform& ship, Vec3 movePlayer);
  // Puts the player (or the mount it rides) back on the spawn point 0.25 s later.
  void Die();
  // Destroys the island and the player and resets the session.
  void EndSession();
  void BuildingCompleted(bool isCompletedBySave, StructureType type);
  void InteractionCompleted(bool isUpdatedBySave, InteractionType type);
  void ResourceFinished(ResourceType type);
  void GainCoin();
  void CamShake(float shakePower, float shakeDuration, float shakeSpeed);
  // Stores the four upgrade levels.
  void SaveGameStatus();
  // Plays the player's effect under `tag` unless it is playing already; unknown tags do nothing.
  void PlayPlayerVfx(const std::string& tag);

  // The respawn object's position while it exists, else (0, 0.5, 0).
  Vec3 playerSpawnPoint() const;

 private:
  friend struct GamePlayManagerAccess;  // tests
  Routine InitialSetup();
  void LoadResources();
  void LoadResourcePrefabs();
  void PreloadVfxs();
  void PreloadPlayerVfxs();
  void LoadGameStatus();
  static ParticleSystem* FindParticleWithName(const std::string& name, Transform& t);
  static ParticleSystem* FindParticleWithTag(const std::string& tag, Transform& t);

};

// The message that refuses the win at the ship on island `currentLevel`, or nullptr when it may go on.
const char* WinCheckRefusal(int currentLevel, int structuresBuilt, int structuresOnIsland, int mountsBought);

// Adds "sceneState", "currentLevel", "realLevel" and "player" (position, heading, mounted).
void DumpSession(Scene& scene, nlohmann::json& out);

}  // namespace av
