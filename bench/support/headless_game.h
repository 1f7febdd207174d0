/*
 * Construction brings up the whole game over a temporary data directory and destruction takes it
 * down again. The preferences store, random state, asset root and RootManager are reached through
 * globals, so only one instance may live at a time: a second would replace the first one's store,
 * and its destructor would clear it.
 */
#pragma once
// The main scene, headless, with island 1 set up and a second of frames run: what the game's
// benchmarks measure frames of. `prepare` may write into the fresh progress store first.
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <unistd.h>

#include "app/game_app.h"
#include "app/options.h"
#include "app/scenario.h"
#include "app/state_dump.h"
#include "app/systems.h"
#include "core/game_play_manager.h"
#include "core/player_preferences.h"
#include "platform/assets/assets.h"
#include "platform/assets/template.h"
#include "platform/prefs/prefs.h"
#include "platform/scene/random.h"

namespace av {

struct HeadlessGame {
  std::filesystem::path dir;
  std::unique_ptr<PrefsStore> prefs;
  Scene scene;
  EngineSystems systems;
  StateDump dump;
  ScenarioHooks hooks;
  GamePlayManager* gameplay = nullptr;

  explicit HeadlessGame(const std::string& name, const std::function<void(PrefsStore&)>& prepare = {})
      : dir(std::filesystem::temp_directory_path() / ("av_" + name + "_" + std::to_string(::getpid()))) {
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    prefs = std::make_unique<PrefsStore>(dir);
    // Runs before the store is published and the systems are installed, so the scene starts from
    // the seeded values, such as a "level" of 3.
    if (prepare) prepare(*prefs);
    SetPrefs(prefs.get());
    // A fixed seed gives each run the same starting random state, which keeps timings comparable.
    Random::InitState(1);
    RegisterAllComponents();
    Assets::Get().SetRoot(std::filesystem::path(AV_SOURCE_DIR) / "content");
    Options opt;
    opt.headless = true;
    opt.dataDir = dir.string();
    std::string error;
    if (!systems.Install(scene, opt, error)) throw std::runtime_error(error);
    hooks = systems.ScenarioHooksFor(scene, dump);
    Instantiate(*Assets::Get().Load<Template>("Scenes/Main"), scene);
    gameplay = RootManager::gameplayManager;
    for (int i = 0; i < 60; ++i) scene.Frame(1.0 / 60.0);
  }
  ~HeadlessGame() {
    // The systems leave the scene while the store still exists. The global pointer is cleared
    // before the store is freed, so it never dangles, and the directory goes last, once nothing
    // holds it.
    systems.Uninstall(scene);
    PlayerPreferences::EndRun();
    SetPrefs(nullptr);
    prefs.reset();
    std::filesystem::remove_all(dir);
  }
};

}  // namespace av
