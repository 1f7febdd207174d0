#pragma once
// The real main scene in a headless scene with every engine system installed, a fresh preferences
// store per test and frames of exactly 1/60 s; the finger is driven through the scenario hooks.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "app/game_app.h"
#include "app/options.h"
#include "app/scenario.h"
#include "app/state_dump.h"
#include "app/systems.h"
#include "character/char_movement.h"
#include "core/game_play_manager.h"
#include "core/level_manager.h"
#include "core/player_preferences.h"
#include "platform/assets/assets.h"
#include "platform/assets/template.h"
#include "platform/prefs/prefs.h"
#include "platform/scene/random.h"
#include "ui/gui_manager.h"

namespace av::testing {

inline std::filesystem::path FreshDataDir(const std::string& name) {
  auto dir = std::filesystem::temp_directory_path() / ("av_session_" + name + "_" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir;
}

class SessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    dataDir_ = FreshDataDir(std::string(info->test_suite_name()) + "_" + info->name());
    prefs_ = std::make_unique<PrefsStore>(dataDir_);
    SetPrefs(prefs_.get());
    Random::InitState(1);
    RegisterAllComponents();
    Assets::Get().SetRoot(std::filesystem::path(AV_SOURCE_DIR) / "content");
    Options opt;
    opt.headless = true;
    opt.dataDir = dataDir_.string();
    std::string error;
    ASSERT_TRUE(systems_.Install(scene, opt, error)) << error;
    systems_.AddDumps(dump_);
    hooks_ = systems_.ScenarioHooksFor(scene, dump_);
  }
  void TearDown() override {
    systems_.Uninstall(scene);
    PlayerPreferences::EndRun();
    SetPrefs(nullptr);
    prefs_.reset();
    std::filesystem::remove_all(dataDir_);
  }

  // Stores `key` before the main scene is loaded (a player coming back).
  void StoreInt(const std::string& key, int v) { prefs_->SetInt(key, v); }

  // Loads the main scene and runs until the island is set up.
  void LoadMain() {
    auto t = Assets::Get().Load<Template>("Scenes/Main");
    ASSERT_TRUE(t);
    Instantiate(*t, scene);
    gameplay = RootManager::gameplayManager;
    levels = RootManager::levelManager;
    gui = RootManager::uiManager;
    ASSERT_NE(gameplay, nullptr);
    for (int i = 0; i < 10 && !gameplay->isLevelReady; ++i) Step();
    ASSERT_TRUE(gameplay->isLevelReady);
    Run(0.5);  // the player starts; the interface settles in its main menu
  }

  void Step() { scene.Frame(1.0 / 60.0); }
  void Run(double seconds) {
    const double end = scene.clock().time() + seconds;
    while (scene.clock().time() + 1e-9 < end) Step();
  }
  double Now() { return scene.clock().time(); }

  void Press(float x, float y) { hooks_.pointerDown(x, y), Step(); }
  void MoveTo(float x, float y) { hooks_.pointerMove(x, y), Step(); }
  void Release() { hooks_.pointerUp(0, 0), Step(); }
  // A finger taps the active screen widget (or publisher card button) `name`: false when none shows.
  bool Tap(const std::string& name) {
    const std::optional<Vec2> at = hooks_.findWidget(name);
    if (!at) return false;
    hooks_.pointerDown(at->x, at->y);
    Step();
    hooks_.pointerUp(at->x, at->y);
    Step();
    return true;
  }

  CharMovement& Movement() { return *gameplay->movement.get(); }
  const StateDump& Dump() const { return dump_; }
  GameObject& Player() { return *gameplay->player.get(); }
  Vec3 PlayerPos() { return Player().transform().position(); }

  Scene scene;
  GamePlayManager* gameplay = nullptr;
  LevelManager* levels = nullptr;
  GUIManager* gui = nullptr;

 private:
  std::filesystem::path dataDir_;
  std::unique_ptr<PrefsStore> prefs_;
  EngineSystems systems_;
  StateDump dump_;
  ScenarioHooks hooks_;
};

}  // namespace av::testing
