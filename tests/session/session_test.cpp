// The game session on the real main scene and islands: setup, start of play, walking, falling,
// respawn, counters, camera shake, the win stage at the ship and the end of a session.
#include <cmath>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "character/char_animator.h"
#include "construction/structure_controller.h"
#include "core/ship_controller.h"
#include "core/world_manager.h"
#include "platform/nav/nav.h"
#include "platform/physics/physics.h"
#include "platform/render/components.h"
#include "session_fixture.h"

namespace av::testing {
namespace {

GameObject* Descendant(Transform& t, const std::string& name) {
  for (Transform* c : t.children()) {
    if (c->gameObject().name() == name) return &c->gameObject();
    if (GameObject* g = Descendant(*c, name)) return g;
  }
  return nullptr;
}

TEST_F(SessionTest, FreshStartBuildsIsland1InTheMainMenu) {
  LoadMain();
  EXPECT_EQ(gameplay->state, SceneState::MainMenu);
  EXPECT_EQ(gui->guiActiveState, UIState::MainMenu);
  EXPECT_EQ(levels->currentLevel(), 1);
  EXPECT_EQ(levels->realLevel(), 1);
  EXPECT_EQ(gameplay->level, 1);
  ASSERT_NE(gameplay->world.get(), nullptr);
  EXPECT_EQ(gameplay->world->name(), "Level1");
  EXPECT_TRUE(Player().CompareTag("Player"));
  // On the respawn point, which the island provides.
  ASSERT_NE(gameplay->respawnObject.get(), nullptr);
  const Vec3 spawn = gameplay->respawnObject->transform().position();
  EXPECT_NEAR(PlayerPos().x, spawn.x, 0.02f);
  EXPECT_NEAR(PlayerPos().z, spawn.z, 0.02f);
  // The follow camera follows the player; its shake is off.
  ASSERT_NE(gameplay->mainVCAM.get(), nullptr);
  EXPECT_EQ(gameplay->mainVCAM->follow.get(), &Player().transform());
  EXPECT_EQ(gameplay->mainVCAM->lookAt.get(), &Player().transform());
  EXPECT_EQ(gameplay->mainVCAM->amplitudeGain, 0);
  // Navigation baked, effects found, end effect stopped, bag-full marker hidden.
  ASSERT_NE(gameplay->navMesh.get(), nullptr);
  EXPECT_TRUE(gameplay->navMesh->hasData());
  for (const char* key : {"Bonus", "Coin", "Bought"}) EXPECT_NE(gameplay->playerVFX[key].get(), nullptr) << key;
  ASSERT_NE(gameplay->vfx["EndGame"].get(), nullptr);
  EXPECT_FALSE(gameplay->vfx["EndGame"]->isPlaying());
  GameObject* bag = Descendant(gameplay->world->transform(), "BagFull");
  ASSERT_NE(bag, nullptr);
  EXPECT_FALSE(bag->activeSelf());
  // Every shared template was loaded once.
  EXPECT_EQ(gameplay->prefabs.size(), 11u);
  EXPECT_EQ(gameplay->resourcePrefabs.size(), 6u);
  for (const auto& [key, t] : gameplay->prefabs) EXPECT_NE(t, nullptr) << key;
}

TEST_F(SessionTest, StoredLevelChoosesTheIslandAndItsTemplate) {
  StoreInt("level", 5);
  LoadMain();
  EXPECT_EQ(levels->currentLevel(), 5);
  EXPECT_EQ(levels->realLevel(), 2);
  EXPECT_EQ(gameplay->world->name(), "Level2");
}

TEST_F(SessionTest, EveryIslandProvidesWhatTheSessionLooksUp) {
  LoadMain();
  for (int lvl : {1, 2, 3}) {
    SCOPED_TRACE(lvl);
    gameplay->EndSession();
    Step();
    gameplay->SetupGame(lvl);
    Run(0.1);
    EXPECT_EQ(gameplay->world->name(), "Level" + std::to_string(lvl));
    EXPECT_TRUE(gameplay->navMesh.get() && gameplay->navMesh->hasData());
    EXPECT_NE(gameplay->respawnObject.get(), nullptr);
    Transform& w = gameplay->world->transform();
    GameObject* finish = Descendant(w, "FinishLevel");
    ASSERT_NE(finish, nullptr);
    EXPECT_TRUE(finish->CompareTag("FinishLevel"));
    EXPECT_FALSE(finish->activeInHierarchy()) << "switched on by the finished ship";
    // The ship is the direct child named "Ship" of the finish trigger's grandparent.
    Transform* grand = finish->transform().parent()->parent();
    ASSERT_NE(grand->Find("Ship"), nullptr);
    EXPECT_NE(grand->Find("Ship")->gameObject().GetComponent<ShipController>(), nullptr);
    EXPECT_GT(scene.FindGameObjectsWithTag("Platform").size(), 8u);
    // Standing still on the spawn point in play is standing on ground: no fall.
    gameplay->state = SceneState::InGame;
    Run(0.3);
    EXPECT_NEAR(PlayerPos().y, gameplay->playerSpawnPoint().y, 0.03f);
    gameplay->state = SceneState::MainMenu;
  }
}

TEST_F(SessionTest, FirstPressStartsPlayOnlyWhenBothStatesAreTheMainMenu) {
  LoadMain();
  // A popup is open: both states are the level menu, and a press does nothing.
  gui->UIStateOverride(UIState::LevelMenu, SceneState::LevelMenu);
  Press(360, 640);
  Release();
  EXPECT_EQ(gameplay->state, SceneState::LevelMenu);
  // Game-flow state in the main menu but the interface elsewhere: still nothing.
  gui->UIStateOverride(UIState::LevelMenu, SceneState::MainMenu);
  Press(360, 640);
  Release();
  EXPECT_EQ(gameplay->state, SceneState::MainMenu);
  // Both in the main menu: the press starts play.
  gui->UIStateOverride(UIState::MainMenu, SceneState::MainMenu);
  Press(360, 640);
  EXPECT_EQ(gameplay->state, SceneState::InGame);
  Release();
}

TEST_F(SessionTest, WalksWhileHeldAndStopsOnRelease) {
  LoadMain();
  const Vec3 start = PlayerPos();
  Press(300, 640);
  MoveTo(460, 641);
  const Vec3 a = PlayerPos();
  Run(1.0);
  const Vec3 b = PlayerPos();
  EXPECT_NEAR(b.x - a.x, 3.75f, 0.2f);
  EXPECT_NEAR(b.z - a.z, 0, 0.05f);
  EXPECT_NEAR(Movement().rotation, 89.64f, 0.05f);
  EXPECT_EQ(Player().GetComponent<CharAnimator>()->currentAnimation, Animation::Run);
  Release();
  Run(0.05);  // the next physics steps stop the body
  const Vec3 c = PlayerPos();
  Run(0.5);
  EXPECT_NEAR(PlayerPos().x, c.x, 1e-3f);
  EXPECT_EQ(Player().GetComponent<CharAnimator>()->currentAnimation, Animation::Idle);
  EXPECT_GT(c.x, start.x + 3.5f);
}

TEST_F(SessionTest, HeldTapWalksAlongThePreviousHeading) {
  LoadMain();
  Press(300, 640);
  MoveTo(460, 641);  // heading ~90
  Release();
  const Vec3 a = PlayerPos();
  Press(200, 200);  // no movement: the heading stays
  Run(0.5);
  Release();
  EXPECT_GT(PlayerPos().x - a.x, 1.5f);
  EXPECT_NEAR(PlayerPos().z, a.z, 0.05f);
}

TEST_F(SessionTest, FallingOffTheEdgeAcceleratesThenRespawns) {
  LoadMain();
  Press(300, 640);
  MoveTo(460, 641);
  Run(0.2);
  Release();
  Run(1.0);  // standing still: the drop from the spawn point, 2 cm up, has settled
  // Over the water, beside the island.
  Player().transform().setPosition(Vec3(40, 0.02f, 0));
  Run(0.1);
  const float v1 = Player().GetComponent<Rigidbody>()->velocity().y;
  Run(0.1);
  const float v2 = Player().GetComponent<Rigidbody>()->velocity().y;
  EXPECT_LT(v1, 0);
  // Five physics steps at 50 Hz in 0.1 s, 0.5 each.
  EXPECT_NEAR(v2 - v1, -2.5f, 0.51f);
  EXPECT_NEAR(std::fmod(-v2, 0.5f), 0, 1e-3f);
  // Below -2 the player goes back to the spawn point 0.25 s later.
  double below = -1;
  for (int i = 0; i < 120 && below < 0; ++i) {
    Step();
    if (PlayerPos().y < -2) below = Now();
  }
  ASSERT_GT(below, 0);
  while (Now() < below + 0.2) Step();
  EXPECT_LT(PlayerPos().y, -2);
  while (Now() < below + 0.3) Step();
  const Vec3 spawn = gameplay->playerSpawnPoint();
  EXPECT_NEAR(PlayerPos().x, spawn.x, 0.05f);
  EXPECT_NEAR(PlayerPos().y, spawn.y, 0.05f);
  Run(0.5);
  EXPECT_NEAR(PlayerPos().y, spawn.y, 0.05f);  // back on the ground: the fall speed was cleared
  EXPECT_EQ(gameplay->state, SceneState::InGame);
}

// A Legacy tree's cone-shaped collider lifts a character that brushes its slope; once past it, the
// character walks on the ground again, not a few centimetres above it for the rest of the walk.
TEST_F(SessionTest, AfterBrushingAConeTheCharacterWalksOnTheGround) {
  LoadMain();
  const Vec3 start = PlayerPos();
  auto tree = Assets::Get().Load<Template>("Prefabs/Trees/LegacyTree");
  ASSERT_TRUE(tree);
  // Walks east for `seconds` from the start; the height of the feet at the end of the walk.
  auto walkEast = [&](double seconds, float* highest) {
    Player().transform().setPosition(start);
    Run(0.3);
    Press(300, 640);
    MoveTo(460, 641);
    const double end = Now() + seconds;
    while (Now() + 1e-9 < end) {
      Step();
      if (highest) *highest = std::max(*highest, PlayerPos().y);
    }
    const float y = PlayerPos().y;
    Release();
    Run(0.5);
    return y;
  };
  const float ground = walkEast(2.0, nullptr);  // the same way with nothing on it
  // Trees beside the way, each passed this far to the side of its centre.
  float highest = ground;
  for (const float side : {0.3f, 0.4f, 0.6f, -0.3f}) {
    SCOPED_TRACE(side);
    GameObject& t = Instantiate(*tree, scene, start + Vec3(2.0f, 0, side), QuatIdentity());
    const float walking = walkEast(2.0, &highest);
    EXPECT_GT(PlayerPos().x, start.x + 4.0f) << "walked on past the tree";
    // Standing is the ground within a centimetre of the feet; the cone used to leave 5 to 8 cm.
    EXPECT_NEAR(walking, ground, 0.012f) << "walking on, well past the tree";
    EXPECT_NEAR(PlayerPos().y, ground, 0.012f) << "standing";
    scene.Destroy(&t);
    Run(0.1);
  }
  EXPECT_GT(highest, ground + 0.01f) << "a cone lifted the character on the way";
}

TEST_F(SessionTest, DieMovesThePlayerBackAQuarterSecondLaterWithoutChangingTheState) {
  LoadMain();
  Press(360, 640);
  Release();
  Player().transform().setPosition(Vec3(5, 0.02f, 5));
  gameplay->Die();
  gameplay->Die();
  Run(0.2);
  EXPECT_NEAR(PlayerPos().x, 5, 0.01f);
  Run(0.1);
  EXPECT_NEAR(PlayerPos().x, gameplay->playerSpawnPoint().x, 0.01f);
  EXPECT_NEAR(PlayerPos().z, gameplay->playerSpawnPoint().z, 0.01f);
  EXPECT_EQ(gameplay->state, SceneState::InGame);
}

TEST_F(SessionTest, SpawnPointFallsBackWithoutARespawnObject) {
  LoadMain();
  gameplay->EndSession();
  Step();
  const Vec3 p = gameplay->playerSpawnPoint();
  EXPECT_EQ(p.x, 0);
  EXPECT_EQ(p.y, 0.5f);
  EXPECT_EQ(p.z, 0);
}

TEST_F(SessionTest, CountersAndTheirReset) {
  LoadMain();
  gameplay->BuildingCompleted(true, StructureType::Docks);
  gameplay->BuildingCompleted(false, StructureType::Docks);
  gameplay->BuildingCompleted(true, StructureType::Farm);
  gameplay->InteractionCompleted(false, InteractionType::Purchase_Mount);
  gameplay->InteractionCompleted(true, InteractionType::Purchase_Mount);
  gameplay->InteractionCompleted(false, InteractionType::Upgrade_Axe);
  for (ResourceType r : {ResourceType::Wood, ResourceType::Wood, ResourceType::Stone, ResourceType::Gold,
                         ResourceType::Corn})
    gameplay->ResourceFinished(r);
  struct Count {
    const char* what;
    int got, want;
  };
  const std::vector<Count> counts = {
      {"totalStructureBuilt", gameplay->totalStructureBuilt, 3},
      {"numStructures[Docks]", gameplay->numStructures[StructureType::Docks], 2},
      {"numStructures[Farm]", gameplay->numStructures[StructureType::Farm], 1},
      {"structuresCompleted[Docks]", gameplay->structuresCompleted["Docks"], 2},
      {"totalInteractionCompleted", gameplay->totalInteractionCompleted, 3},
      {"interactionsCompleted[Purchase_Mount]", gameplay->interactionsCompleted["Purchase_Mount"], 2},
      {"interactionsCompleted[Upgrade_Axe]", gameplay->interactionsCompleted["Upgrade_Axe"], 1},
      {"totalTreeCut", gameplay->totalTreeCut, 2},
      {"totalStoneBreak", gameplay->totalStoneBreak, 1},
  };
  for (const Count& c : counts) EXPECT_EQ(c.got, c.want) << c.what;

  Press(360, 640);
  Release();
  gameplay->EndSession();
  EXPECT_EQ(gameplay->state, SceneState::MainMenu);
  EXPECT_FALSE(gameplay->isLevelReady);
  EXPECT_EQ(gameplay->totalStructureBuilt + gameplay->totalInteractionCompleted + gameplay->totalTreeCut +
                gameplay->totalStoneBreak,
            0);
  EXPECT_TRUE(gameplay->numStructures.empty());
  EXPECT_TRUE(gameplay->structuresCompleted.empty());
  EXPECT_TRUE(gameplay->interactionsCompleted.empty());
  EXPECT_EQ(gameplay->world.get(), nullptr);
  EXPECT_EQ(gameplay->player.get(), nullptr);
  Step();
  EXPECT_EQ(scene.FindWithTag("Player"), nullptr);
  EXPECT_EQ(scene.FindWithTag("NavMesh"), nullptr);
  // The next setup creates both anew.
  gameplay->SetupGame(1);
  EXPECT_NE(gameplay->world.get(), nullptr);
  EXPECT_NE(gameplay->player.get(), nullptr);
  EXPECT_TRUE(gameplay->isLevelReady);
  EXPECT_EQ(scene.FindGameObjectsWithTag("Player").size(), 1u);
}

TEST_F(SessionTest, CamShakeRisesAndFallsBack) {
  LoadMain();
  FollowCamera& cam = *gameplay->mainVCAM.get();
  gameplay->CamShake(1.75f, 0.3f, 0.07f);
  EXPECT_FLOAT_EQ(cam.frequencyGain, 0.07f);
  float peak = 0;
  const double start = Now();
  while (Now() < start + 0.15 - 1e-6) {
    Step();
    peak = std::max(peak, cam.amplitudeGain);
  }
  EXPECT_NEAR(cam.amplitudeGain, 1.75f, 0.2f);
  Run(0.2);
  EXPECT_NEAR(peak, 1.75f, 0.2f);
  EXPECT_NEAR(cam.amplitudeGain, 0, 1e-4f);
  EXPECT_FLOAT_EQ(cam.frequencyGain, 0.07f);
}

TEST_F(SessionTest, PlayerEffectsPlayByKey) {
  LoadMain();
  ParticleSystem* coin = gameplay->playerVFX["Coin"].get();
  ASSERT_NE(coin, nullptr);
  EXPECT_FALSE(coin->isPlaying());
  gameplay->PlayPlayerVfx("Nothing");  // unknown keys do nothing
  EXPECT_FALSE(coin->isPlaying());
  gameplay->PlayPlayerVfx("Coin");
  EXPECT_TRUE(coin->isPlaying());
  EXPECT_FALSE(gameplay->playerVFX["Bought"]->isPlaying());
}

TEST_F(SessionTest, WinStageOnIsland1SailsAndMovesOn) {
  LoadMain();
  Press(360, 640);
  Release();
  Transform& w = gameplay->world->transform();
  GameObject* finish = Descendant(w, "FinishLevel");
  Transform& ship = *finish->transform().parent()->parent()->Find("Ship");
  const Vec3 shipStart = ship.localPosition();
  const Vec3 target = finish->transform().position();
  gameplay->RunWinStage(ship, target);
  EXPECT_EQ(gameplay->state, SceneState::WinStage);
  EXPECT_TRUE(gameplay->levelFinishInProgress);
  EXPECT_TRUE(Movement().movementDisabled);
  EXPECT_EQ(Player().transform().parent(), &ship);
  EXPECT_EQ(Player().GetComponent<CharAnimator>()->currentAnimation, Animation::Victory);
  EXPECT_TRUE(gameplay->vfx["EndGame"]->isPlaying());
  // A second entry during the win stage does nothing.
  gameplay->RunWinStage(ship, Vec3(100, 0, 100));
  Run(0.5);
  EXPECT_NEAR(PlayerPos().x, target.x, 0.3f);  // the ship rocks a little under the player
  EXPECT_NEAR(PlayerPos().z, target.z, 0.3f);
  // Drags no longer move the frozen player relative to the ship.
  const Vec3 local = Player().transform().localPosition();
  Press(300, 640);
  MoveTo(460, 641);
  Run(0.3);
  Release();
  EXPECT_NEAR(Player().transform().localPosition().x, local.x, 1e-3f);
  // The ship sails towards its end point; the screen transition starts at 3.6 s.
  ASSERT_EQ(gui->transitionRequests().size(), 0u);
  Run(2.3);
  EXPECT_EQ(gui->transitionRequests().size(), 0u);
  Run(0.6);
  ASSERT_EQ(gui->transitionRequests().size(), 1u);
  EXPECT_GT(ship.localPosition().z, shipStart.z + 5);
  // Once the screen is covered the next island follows.
  gui->transitionRequests().back().callAfter();
  EXPECT_EQ(levels->currentLevel(), 2);
  EXPECT_EQ(PlayerPreferences::GetLevel(), 2);
  EXPECT_TRUE(PlayerPreferences::GetSavedStructures().empty());
  EXPECT_EQ(gameplay->state, SceneState::MainMenu);
  Run(0.3);
  ASSERT_NE(gameplay->world.get(), nullptr);
  EXPECT_EQ(gameplay->world->name(), "Level2");
  EXPECT_TRUE(gameplay->isLevelReady);
  EXPECT_FALSE(gameplay->levelFinishInProgress);
}

TEST_F(SessionTest, WinStageOutsidePlayDoesNothing) {
  LoadMain();
  GameObject* finish = Descendant(gameplay->world->transform(), "FinishLevel");
  Transform& ship = *finish->transform().parent()->parent()->Find("Ship");
  gameplay->RunWinStage(ship, Vec3(0, 0, 0));
  EXPECT_EQ(gameplay->state, SceneState::MainMenu);
  EXPECT_FALSE(gameplay->levelFinishInProgress);
  EXPECT_EQ(Player().transform().parent(), nullptr);
}

TEST_F(SessionTest, WinStageOnIsland3RefusesUntilEverythingIsDone) {
  StoreInt("level", 3);
  LoadMain();
  Press(360, 640);
  Release();
  GameObject* finish = Descendant(gameplay->world->transform(), "FinishLevel");
  Transform& ship = *finish->transform().parent()->parent()->Find("Ship");
  // Buildings unfinished and one mount: refused.
  ASSERT_FALSE(RootManager::worldManager->structures.empty());
  gameplay->InteractionCompleted(false, InteractionType::Purchase_Mount);
  gameplay->RunWinStage(ship, Vec3(0, 0, 0));
  EXPECT_EQ(gameplay->state, SceneState::InGame);
  EXPECT_FALSE(gameplay->levelFinishInProgress);
  // Every building finished, still one mount: refused.
  for (StructureController* s : RootManager::worldManager->structures) s->CompleteBuilding(true);
  gameplay->RunWinStage(ship, Vec3(0, 0, 0));
  EXPECT_EQ(gameplay->state, SceneState::InGame);
  // A second mount: the win stage starts.
  gameplay->InteractionCompleted(true, InteractionType::Purchase_Mount);
  gameplay->RunWinStage(ship, Vec3(0, 0, 0));
  EXPECT_EQ(gameplay->state, SceneState::WinStage);
  EXPECT_TRUE(gameplay->levelFinishInProgress);
}

TEST_F(SessionTest, ShipSailsOnceToItsEndPoint) {
  LoadMain();
  GameObject* finish = Descendant(gameplay->world->transform(), "FinishLevel");
  Transform& shipT = *finish->transform().parent()->parent()->Find("Ship");
  ShipController& ship = *shipT.gameObject().GetComponent<ShipController>();
  const Vec3 start = shipT.localPosition();
  ship.StartEndSeq(1.0f);
  EXPECT_TRUE(ship.isEndSeqStarted);
  Run(0.5);
  ship.StartEndSeq(10.0f);  // ignored: the first sail goes on at its own pace
  Run(0.6);
  const Vec3 end = ShipEndPoint(start, ship.myT1);
  EXPECT_NEAR(shipT.localPosition().x, end.x, 0.05f);
  EXPECT_NEAR(shipT.localPosition().z, end.z, 0.05f);
}

TEST_F(SessionTest, ShipRocksAndBobsAtAnchor) {
  LoadMain();
  GameObject* finish = Descendant(gameplay->world->transform(), "FinishLevel");
  Transform& shipT = *finish->transform().parent()->parent()->Find("Ship");
  const float y0 = shipT.localPosition().y;
  float minY = y0, maxY = y0;
  for (int i = 0; i < 200; ++i) {
    Step();
    minY = std::min(minY, shipT.localPosition().y);
    maxY = std::max(maxY, shipT.localPosition().y);
  }
  EXPECT_NEAR(maxY - minY, std::fabs(y0 / 15), 0.01f);
}

}  // namespace
}  // namespace av::testing

namespace av::testing {
namespace {

TEST_F(SessionTest, TravelFromTheMenuFreezesThePlayerAndRebuildsTheChosenIsland) {
  StoreInt("level", 3);
  LoadMain();
  Press(360, 640);
  Release();
  levels->ChangeLevel(1, "World 1", 1);
  EXPECT_EQ(gameplay->state, SceneState::WinStage);
  EXPECT_TRUE(Movement().movementDisabled);
  EXPECT_EQ(levels->currentLevel(), 1);
  ASSERT_EQ(gui->transitionRequests().size(), 1u);
  EXPECT_EQ(gui->transitionRequests().back().headerText, "World 1");
  EXPECT_EQ(gui->transitionRequests().back().middleText, "Traveling to Level 1");
  // A second pick while the first is under way is ignored.
  levels->ChangeLevel(2, "World 2", 2);
  EXPECT_EQ(levels->currentLevel(), 1);
  EXPECT_EQ(gui->transitionRequests().size(), 1u);
  // A frozen player ignores drags and physics steps.
  const Vec3 before = PlayerPos();
  Press(300, 640);
  MoveTo(460, 641);
  Run(0.3);
  Release();
  EXPECT_NEAR(PlayerPos().x, before.x, 1e-3f);
  gui->transitionRequests().back().callAfter();
  EXPECT_EQ(gameplay->state, SceneState::MainMenu);
  Run(0.3);
  EXPECT_EQ(gameplay->world->name(), "Level1");
  EXPECT_EQ(PlayerPreferences::GetLevel(), 3);
  EXPECT_FALSE(Movement().movementDisabled);  // a new player object
}

}  // namespace
// A scenario's check builds only the parts of the dump it reads, so every part must say which keys it
// writes: built alone, each writes exactly its keys, and together they write the whole document.
TEST_F(SessionTest, EveryPartOfTheStateDumpWritesExactlyTheKeysItNames) {
  StoreInt("level", 1);
  LoadMain();
  const nlohmann::json whole = Dump().Build(scene);
  std::set<std::string> named;
  for (const StateDump::Part& part : Dump().parts()) {
    SCOPED_TRACE(part.name);
    EXPECT_FALSE(part.keys.empty());
    nlohmann::json alone = nlohmann::json::object();
    part.write(scene, alone);
    std::set<std::string> wrote;
    for (auto it = alone.begin(); it != alone.end(); ++it) wrote.insert(it.key());
    EXPECT_EQ(wrote, std::set<std::string>(part.keys.begin(), part.keys.end()));
    named.insert(part.keys.begin(), part.keys.end());
  }
  for (const char* builtIn : {"prefs", "time", "frames", "objects"}) named.insert(builtIn);
  std::set<std::string> all;
  for (auto it = whole.begin(); it != whole.end(); ++it) all.insert(it.key());
  EXPECT_EQ(all, named);
  // A partial build holds what was asked for, as the whole one has it, and leaves the rest out.
  const nlohmann::json some = Dump().Build(scene, {"coins", "adverts", "time"});
  EXPECT_FALSE(some.contains("structures"));
  EXPECT_FALSE(some.contains("prefs"));
  EXPECT_EQ(some["coins"], whole["coins"]);
  EXPECT_EQ(some["adverts"]["graceActive"], whole["adverts"]["graceActive"]);  // both parts that write it ran
}

}  // namespace av::testing
