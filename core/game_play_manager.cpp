/*
 * Runs one play session on an island, from building it to tearing it down. Awake registers the
 * manager and loads the templates; a frame after Start, SetupGame creates the player and the
 * island, restores saved progress and marks the level ready. StartGame then moves the state to
 * InGame, which RunWinStage requires before it plays the ending and hands over to
 * LevelManager::NextLevel. That path comes back through EndSession and, 0.1 s later, SetupGame.
 * Objects of the scene are held in weak references, since the player and the island are replaced
 * between sessions while this manager stays.
 */
#include "core/game_play_manager.h"

#include <nlohmann/json.hpp>

#include "character/char_animator.h"
#include "character/char_collector.h"
#include "character/char_interactor.h"
#include "character/char_equipments.h"
#include "character/char_movement.h"
#include "core/animation_manager.h"
#include "core/level_manager.h"
#include "core/player_preferences.h"
#include "core/resource_loader.h"
#include "core/ship_controller.h"
#include "core/world_manager.h"
#include "platform/nav/nav.h"
#include "platform/physics/physics.h"
#include "platform/render/components.h"
#include "platform/sdk/publisher.h"
#include "platform/tween/tween.h"
#include "services/audio_manager.h"
#include "services/transform_extensions.h"
#include "sources/register.h"
#include "ui/gui_manager.h"
#include "ui/player_tutorial.h"

namespace av {

namespace {

// The floating message and the coin label belong to the HUD; they are shown once the screen
// interface offers them.
template <class G>
void ShowPopText(G* gui, const std::string& message) {
  // The requires test depends on G, so a GUI type without a matching PopText compiles this body to
  // nothing instead of failing the build.
  if constexpr (requires { gui->PopText(message, false, std::string("#FFFFFF")); }) {
    if (gui) gui->PopText(message, false, std::string("#FFFFFF"));
  }
}
template <class G>
void ShowCoins(G* gui, int coins) {
  if constexpr (requires { gui->SetCoin(coins); }) {
    if (gui) gui->SetCoin(coins);
  }
}

// Pairs a key of the prefabs map with the asset path of its template.
struct TemplateRow {
  const char* key;
  const char* path;
};
constexpr TemplateRow kPrefabRows[] = {
    {"Player", "Prefabs/Player/Player"},
    {"GoldCoin", "Prefabs/GoldCoin/CoinPrefab"},
    {"MineCart", "Prefabs/GoldMine/MineCart"},
    {"ConstructionVFX", "Prefabs/Player/ConstructionVFX"},
    {"Worker", "Prefabs/Player/Worker"},
    {"fPrefab", "Prefabs/Player/fPrefab"},
    {"vidIcon", "Canvas/vidIcon"},
    {"Horse", "Prefabs/Mounts/Horse"},
    {"Dragon", "Prefabs/Mounts/Dragon"},
    {"Nightmare", "Prefabs/Mounts/Nightmare"},
    {"Shire", "Prefabs/Mounts/Shire"},
};
// Pairs a resource type, the key in resourcePrefabs, with the asset path of its collected piece.
struct ResourceRow {
  ResourceType type;
  const char* path;
};
constexpr ResourceRow kResourceRows[] = {
    {ResourceType::Wood, "Prefabs/Resources/LogCollected"},
    {ResourceType::Stone, "Prefabs/Resources/StoneCollected"},
    {ResourceType::Gold, "Prefabs/Resources/GoldCollected"},
    {ResourceType::Corn, "Prefabs/Resources/CornCollected"},
    {ResourceType::Apple, "Prefabs/Resources/AppleCollected"},
    {ResourceType::Carrot, "Prefabs/Resources/CarrotCollected"},
};

}  // namespace

// The tests run in order and the first that applies picks the message. On island 3 with 10 of 12
// sites built it asks for the buildings; with 12 of 12 and 1 mount it asks for mounts; with 12 of
// 12 and 2 mounts it returns nullptr. Islands 1 and 2 match no test.
const char* WinCheckRefusal(int currentLevel, int structuresBuilt, int structuresOnIsland, int mountsBought) {
  if (currentLevel >= 3 && structuresBuilt < structuresOnIsland) return GamePlayManager::kFinishBuildingsText;
  if (currentLevel >= 3 && mountsBought <= 1) return GamePlayManager::kBuyMountsText;
  if (currentLevel >= 4) return GamePlayManager::kBuyItemsText;
  return nullptr;
}

void GamePlayManager::Awake() {
  // Registered in Awake because components copy the registry slots in Start; a later registration
  // would leave them with a null gameplayManager.
  RootManager::gameplayManager = this;
  if (GameObject* cam = scene().FindWithTag("MainVCAM")) {
    mainVCAM = cam->GetComponent<FollowCamera>();
    mainVCAMshake = mainVCAM;
    if (FollowCamera* f = mainVCAMshake.get()) {
      // Both noise gains start at zero so the camera stays still until CamShake raises them.
      f->amplitudeGain = 0;
      f->frequencyGain = 0;
    }
  }
  LoadResources();
  LoadResourcePrefabs();
}

void GamePlayManager::Start() {
  LoadManagers();
  PreloadVfxs();
  StartRoutine(InitialSetup());
}

Routine GamePlayManager::InitialSetup() {
  // The island is built one frame later, not inside Start itself.
  co_await NextFrame();
  if (Publisher* pub = GamePublisher()) {
    // The publisher keeps the callback and may run it long after this routine has ended, so it
    // holds a weak reference and checks it on each call.
    Weak<GamePlayManager> self(this);
    auto hide = [self] {
      GamePlayManager* g = self.get();
      if (!g || !g->uiManager) return;
      if (GameObject* b = g->uiManager->removeAdsButton.get()) b->SetActive(false);
    };
    pub->OnRemoveAdsBought([hide](const std::string&) { hide(); });
    // Covers a purchase made before this run, for which the callback above need not fire.
    if (!pub->ads.AdvertsShown()) hide();
  }
  SetupGame(levelManager ? levelManager->realLevel() : 1);
}

void GamePlayManager::LoadResources() {
  for (const TemplateRow& r : kPrefabRows) prefabs[r.key] = ResourceLoader::LoadPrefab(r.path);
}

void GamePlayManager::LoadResourcePrefabs() {
  for (const ResourceRow& r : kResourceRows) resourcePrefabs[r.type] = ResourceLoader::LoadPrefab(r.path);
}

ParticleSystem* GamePlayManager::FindParticleWithName(const std::string& name, Transform& t) {
  Transform* child = t.Find(name);
  return child ? child->gameObject().GetComponent<ParticleSystem>() : nullptr;
}

ParticleSystem* GamePlayManager::FindParticleWithTag(const std::string& tag, Transform& t) {
  GameObject* o = TransformExtensions::FindObjectWithTag(t, tag);
  return o ? o->GetComponent<ParticleSystem>() : nullptr;
}

// A missing child or component is stored as an empty reference under its key, so users of the map
// must check the pointer as well as the key.
void GamePlayManager::PreloadVfxs() {
  if (Camera* cam = Camera::main()) vfx["EndGame"] = FindParticleWithTag("EndVFX", cam->transform());
}

// Repeated by each SetupGame, because the effects are children of the player and the references to
// a destroyed player's effects are dead.
void GamePlayManager::PreloadPlayerVfxs() {
  GameObject* p = player.get();
  if (!p) return;
  playerVFX["Bonus"] = FindParticleWithName("BonusVfx", p->transform());
  playerVFX["Coin"] = FindParticleWithName("CoinVFX", p->transform());
  playerVFX["Bought"] = FindParticleWithName("BoughtVFX", p->transform());
}

void GamePlayManager::PlayPlayerVfx(const std::string& tag) {
  auto it = playerVFX.find(tag);
  if (it == playerVFX.end()) return;
  ParticleSystem* ps = it->second.get();
  // An effect still playing is left to finish, so coins gained in quick succession do not restart
  // it.
  if (ps && !ps->isPlaying()) ps->Play();
}

Vec3 GamePlayManager::playerSpawnPoint() const {
  if (GameObject* r = respawnObject.get()) return r->transform().position();
  return Vec3(0, 0.5f, 0);
}

// The steps depend on their order: the player must exist before its effects, the camera target and
// the saved levels are set, and the island before its navigation surface, tutorial and saved
// buildings. The argument is the template number from GetRealLevelToPlay, not the island number:
// with 5 templates, island 7 gives (7 - 1) % 5 + 1 = 2 and loads Level2.
void GamePlayManager::SetupGame(int lvl) {
  Scene& s = scene();
  // 1.
  levelFinishInProgress = false;
  level = lvl;
  // 2. The player.
  auto playerTemplate = prefabs.count("Player") ? prefabs["Player"] : ResourceLoader::LoadPrefab("Prefabs/Player/Player");
  // The new island does not exist yet, so this position is provisional; step 11 moves the player
  // to the island's own respawn point.
  GameObject& p = Instantiate(*playerTemplate, s, playerSpawnPoint(), QuatIdentity());
  player = &p;
  movement = p.GetComponent<CharMovement>();
  animator = p.GetComponent<CharAnimator>();
  collector = p.GetComponent<CharCollector>();
  interactor = p.GetComponent<CharInteractor>();
  playerEquipments = p.GetComponent<CharEquipments>();
  if (CharCollector* c = collector.get()) c->isPlayer = true;
  if (uiManager) uiManager->SetPlayer(&p.transform());
  // 3.
  PreloadPlayerVfxs();
  // 4.
  if (FollowCamera* cam = mainVCAM.get()) {
    cam->follow = &p.transform();
    cam->lookAt = &p.transform();
  }
  // 5. The island.
  auto island = ResourceLoader::LoadPrefab("Prefabs/Levels/Level" + std::to_string(lvl));
  world = &Instantiate(*island, s, Vec3(0, 0, 0), QuatIdentity());
  // 6. The navigation surface, baked now.
  GameObject* navObject = s.FindWithTag("NavMesh");
  navMesh = navObject ? navObject->GetComponent<NavMeshSurface>() : nullptr;
  // This bake sees the island before its saved buildings are restored; the UpdateNavMesh in step
  // 10 brings them in.
  if (NavMeshSurface* nav = navMesh.get()) nav->BuildNavMesh();
  // 7. The island's tutorial, if it has one (taken before the restore, which replays its steps).
  tutManager = world->GetComponentInChildren<PlayerTutorial>(true);
  // 8.
  LoadGameStatus();
  // 9. Restored sites and pads.
  if (worldManager) worldManager->LoadWorld();
  // 10.
  if (NavMeshSurface* nav = navMesh.get()) nav->UpdateNavMesh();
  // 11.
  respawnObject = s.FindWithTag("RespawnPoint");
  if (GameObject* r = respawnObject.get()) {
    p.transform().setPositionAndRotation(r->transform().position(), r->transform().rotation());
    // CharMovement keeps its own heading, so it is set along with the transform to make both face
    // the same way.
    if (CharMovement* m = movement.get()) m->rotation = HeadingOf(r->transform().forward());
  }
  // 12. Trees and rocks on their spawn points.
  InitialSpawnAll(s);
  // 13. The bag-full marker starts hidden.
  if (GameObject* bag = s.FindWithTag("BagFull")) {
    // With a BagController the marker is hidden through it; otherwise the object itself is
    // switched off.
    BagController* marker = bag->GetComponent<BagController>();
    if (CharCollector* c = collector.get()) c->bagFullController = marker;
    if (marker)
      marker->SetActive(false);
    else
      bag->SetActive(false);
  }
  // 14.
  if (ParticleSystem* end = vfx.count("EndGame") ? vfx["EndGame"].get() : nullptr) end->Stop();
  // 15.
  if (audioManager) audioManager->StartMainSounds();
  // 16.
  isLevelReady = true;
}

// Needs the player's collector, so it runs after the player is created. During play the collector
// holds the live levels and coins; upgradeLevels is a copy.
void GamePlayManager::LoadGameStatus() {
  upgradeLevels = PlayerPreferences::GetSavedGameStatus();
  const int coins = PlayerPreferences::GetCoins();
  if (CharCollector* c = collector.get()) {
    c->carryLevel = upgradeLevels.carryLevel;
    c->storageLevel = upgradeLevels.storageLevel;
    c->pickaxeLevel = upgradeLevels.pickaxeLevel;
    c->axeLevel = upgradeLevels.axeLevel;
    c->coin = coins;
  }
  ShowCoins(uiManager, coins);
}

// Refreshes the copy from the collector first. Without a player, the levels last read or saved are
// written again. The braces fill SaveStatus by position, so their order must match its fields.
// Coins are not part of this record.
void GamePlayManager::SaveGameStatus() {
  if (CharCollector* c = collector.get())
    upgradeLevels = SaveStatus{c->carryLevel, c->storageLevel, c->pickaxeLevel, c->axeLevel};
  PlayerPreferences::SaveGameStatus(upgradeLevels);
}

// Without a GUI, or on any other screen, nothing happens, so a repeated call does not report a
// second level start.
void GamePlayManager::StartGame() {
  if (!uiManager || uiManager->guiActiveState != UIState::MainMenu) return;
  if (levelManager) levelManager->OnLevelStart();
  state = SceneState::InGame;
  uiManager->SetUIState(UIState::InGame, true, 0, 1);
}

void GamePlayManager::RunWinStage(Transform& ship, Vec3 movePlayer) {
  const int L = levelManager ? levelManager->currentLevel() : 1;
  // InteractionCompleted counts under the enum's name, so this key must match that spelling; no
  // entry means no mounts bought.
  auto mounts = interactionsCompleted.find("Purchase_Mount");
  const int mountsBought = mounts == interactionsCompleted.end() ? 0 : mounts->second;
  const int sites = worldManager ? static_cast<int>(worldManager->structures.size()) : 0;
  if (const char* refusal = WinCheckRefusal(L, totalStructureBuilt, sites, mountsBought)) {
    ShowPopText(uiManager, refusal);
    return;
  }
  // Once the state is WinStage a second call stops here, so the ending cannot be started twice.
  if (state != SceneState::InGame) return;
  levelFinishInProgress = true;
  state = SceneState::WinStage;
  GameObject* p = player.get();
  if (CharMovement* m = movement.get()) m->StopAll();
  // As a child of the ship, the player is carried along when the ship moves.
  if (p) p->transform().SetParent(&ship, true);
  if (audioManager) {
    audioManager->StopMainSounds();
    audioManager->PlaySfx("LevelWin", 1);
  }
  if (CharAnimator* a = animator.get()) a->SetAnimation(Animation::Victory, -1, true, false);
  if (ParticleSystem* end = vfx.count("EndGame") ? vfx["EndGame"].get() : nullptr) end->Play();
  Weak<Transform> shipRef(&ship);
  if (p) {
    if (Camera* cam = Camera::main()) {
      p->transform().LookAt(cam->transform().position());
      // LookAt also tilts the player towards the camera; keeping just the yaw leaves it upright
      // relative to the ship.
      p->transform().setLocalEulerAngles(Vec3(0, p->transform().localEulerAngles().y, 0));
    }
    const float duration = shipEndingAnimDuration;
    // The ship's ending sequence starts when the 0.5 s step aboard is done, and is skipped if the
    // ship is gone by then.
    Tweens::Move(p->transform(), movePlayer, 0.5f).OnComplete([shipRef, duration] {
      Transform* t = shipRef.get();
      if (!t) return;
      if (ShipController* sc = t->gameObject().GetComponent<ShipController>()) sc->StartEndSeq(duration);
    });
  }
  if (animManager) {
    Weak<GamePlayManager> self(this);
    // With the default duration of 6 s, the screen transition begins 3.6 s after the win, and
    // NextLevel runs from the transition's callback.
    animManager->CallAfter(
        [self] {
          GamePlayManager* g = self.get();
          if (!g || !g->uiManager) return;
          g->uiManager->UITransition(
              [self] {
                if (GamePlayManager* g2 = self.get(); g2 && g2->levelManager) g2->levelManager->NextLevel();
              },
              "", "");
        },
        0.6f * shipEndingAnimDuration);
  }
  if (isHapticActive)
    if (Publisher* pub = GamePublisher()) pub->haptics.PlaySuccess();
}

void GamePlayManager::Die() {
  if (!animManager) return;
  Weak<GamePlayManager> self(this);
  // The spawn point and the target are looked up when the delay ends, so mounting or dismounting
  // in that time is respected. A mounted player is moved by moving the mount; without a mount
  // object the player itself is moved.
  animManager->CallAfter(
      [self] {
        GamePlayManager* g = self.get();
        if (!g) return;
        const Vec3 spawn = g->playerSpawnPoint();
        CharMovement* m = g->movement.get();
        GameObject* target = (m && m->isMounted) ? m->activeMountObject.get() : nullptr;
        if (!target) target = g->player.get();
        if (target) target->transform().setPosition(spawn);
      },
      0.25f);
}

// The counters must be cleared before the next SetupGame, or buildings of the old island would
// count towards the win check of the new one. SetupGame sets isLevelReady again when it is done.
void GamePlayManager::EndSession() {
  isLevelReady = false;
  state = SceneState::MainMenu;
  totalTreeCut = totalStoneBreak = totalStructureBuilt = totalInteractionCompleted = 0;
  structuresCompleted.clear();
  interactionsCompleted.clear();
  numStructures.clear();
  if (GameObject* w = world.get()) scene().Destroy(w);
  world.reset();
  if (GameObject* p = player.get()) scene().Destroy(p);
  player.reset();
}

// A building finished in play updates the navigation surface at once. Restored ones skip this,
// because SetupGame does a single update after LoadWorld.
void GamePlayManager::BuildingCompleted(bool isCompletedBySave, StructureType type) {
  if (!isCompletedBySave)
    if (NavMeshSurface* nav = navMesh.get()) nav->UpdateNavMesh();
  ++numStructures[type];
  ++totalStructureBuilt;
  ++structuresCompleted[EnumName(type)];
}

// The first argument is ignored: restored interactions count just like new ones.
void GamePlayManager::InteractionCompleted(bool, InteractionType type) {
  ++totalInteractionCompleted;
  ++interactionsCompleted[EnumName(type)];
}

void GamePlayManager::ResourceFinished(ResourceType type) {
  if (type == ResourceType::Stone) ++totalStoneBreak;
  if (type == ResourceType::Wood) ++totalTreeCut;
}

// Adds no coin itself, it only shows the collector's count, so the caller must change that count
// first.
void GamePlayManager::GainCoin() {
  PlayPlayerVfx("Coin");
  if (audioManager) audioManager->PlaySfx("CoinCollect", 1);
  CharCollector* c = collector.get();
  ShowCoins(uiManager, c ? c->coin : PlayerPreferences::GetCoins());
}

void GamePlayManager::CamShake(float shakePower, float shakeDuration, float shakeSpeed) {
  FollowCamera* cam = mainVCAMshake.get();
  if (!cam) return;
  cam->frequencyGain = shakeSpeed;
  // The tweened value lives on the heap and is held by the callbacks, because it must outlast this
  // call while the tween writes to it.
  auto value = std::make_shared<float>(0.0f);
  Weak<FollowCamera> camRef(cam);
  auto write = [camRef, value] {
    if (FollowCamera* c = camRef.get()) c->amplitudeGain = *value;
  };
  // Half the time goes to rising and half to fading: a 0.4 s shake climbs to shakePower in 0.2 s
  // and is back at 0 after another 0.2 s. The frequency gain keeps its value; the zero amplitude
  // ends the shake.
  const float half = shakeDuration * 0.5f;
  Tweens::To(value.get(), shakePower, half, cam->life()).OnUpdate(write).OnComplete([value, half, write, camRef] {
    FollowCamera* c = camRef.get();
    if (!c) return;
    Tweens::To(value.get(), 0.0f, half, c->life()).OnUpdate(write);
  });
}

void DumpSession(Scene& scene, nlohmann::json& out) {
  GamePlayManager* g = RootManager::gameplayManager;
  // The registry may hold a manager that is destroyed or belongs to another scene; the output is
  // then left untouched.
  if (!g || g->destroyed() || &g->scene() != &scene) return;
  out["sceneState"] = EnumName(g->state);
  out["levelFinishInProgress"] = g->levelFinishInProgress;
  if (LevelManager* l = RootManager::levelManager) {
    out["level"] = l->currentLevel();  // the island being played
    out["currentLevel"] = l->currentLevel();
    out["realLevel"] = l->realLevel();
  }
  if (GameObject* p = g->player.get()) {
    const Vec3 pos = p->transform().position();
    CharMovement* m = g->movement.get();
    out["player"] = {{"position", {pos.x, pos.y, pos.z}},
                     {"rotation", m ? m->rotation : HeadingOf(p->transform().forward())},
                     {"isMounted", m ? m->isMounted : false}};
    const CharEquipments* e = p->GetComponent<CharEquipments>();
    out["player"]["tool"] = e ? EnumName(e->currentHand) : "None";
  } else {
    out["player"] = nullptr;
  }
  // The ship's boarding volume, once it can be walked into.
  nlohmann::json finish = nullptr;
  // The first tagged object is enough; with none, finishLevel is written as null.
  for (GameObject* f : scene.FindGameObjectsWithTag("FinishLevel")) {
    const Vec3 p = f->transform().position();
    finish = {p.x, p.y, p.z};
    break;
  }
  out["finishLevel"] = finish;
}

}  // namespace av
