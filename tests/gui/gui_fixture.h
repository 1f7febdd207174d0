#pragma once
// The main canvas of the game in a small scene: the delayed-call scheduler, the game-flow and level
// managers, the input, screen-interface and tween systems, frames of exactly 1/60 s.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "core/animation_manager.h"
#include "core/game_play_manager.h"
#include "core/level_manager.h"
#include "core/register.h"
#include "platform/assets/assets.h"
#include "platform/assets/template.h"
#include "platform/input/input.h"
#include "platform/input/screen.h"
#include "platform/prefs/prefs.h"
#include "platform/render/render.h"
#include "platform/tween/tween.h"
#include "platform/ui/ui.h"
#include "ui/gui_manager.h"
#include "ui/register.h"

namespace av {

// Reaches the manager's private steps (buttons with any value, the section operations).
struct GuiManagerAccess {
  static void SuccessButton(GUIManager& g, ButtonType b) { g.LevelSuccessButtons(b); }
  static void FailButton(GUIManager& g, ButtonType b) { g.LevelFailButtons(b); }
  static void InitControls(GUIManager& g) { g.InitControlsSection(); }
  static void KillControls(GUIManager& g) { g.KillControlsSection(); }
  static void InitCollectible(GUIManager& g) { g.InitCollectibleMyLand(); }
};

namespace testing {

inline void RegisterGuiTestKinds() {
  static bool done = false;
  if (done) return;
  done = true;
  auto& r = ComponentRegistry::Get();
  if (!r.Find("RectTransform")) RegisterUiComponents(r);
  if (!r.Find("AnimationManager")) RegisterCoreComponents(r);
  if (!r.Find("GUIManager")) RegisterGameUiComponents(r);
  RegisterSpriteAssets(Assets::Get());
}

inline std::filesystem::path GameContent() { return std::filesystem::path(AV_SOURCE_DIR) / "content"; }

inline nlohmann::json CanvasJson() {
  std::ifstream in(GameContent() / "Canvas/MainCanvas.json");
  return nlohmann::json::parse(in);
}

// The object named `name` anywhere below `o` (JSON), or nullptr.
inline nlohmann::json* FindJson(nlohmann::json& o, const std::string& name) {
  if (o.value("name", "") == name) return &o;
  if (o.contains("children"))
    for (auto& c : o["children"])
      if (auto* f = FindJson(c, name)) return f;
  return nullptr;
}

class GuiTest : public ::testing::Test {
 protected:
  GuiTest() {
    RegisterGuiTestKinds();
    oldRoot_ = Assets::Get().root();
    Assets::Get().SetRoot(GameContent());
    Screen::SetSize(720, 1280);
    Prefs().DeleteAll();
    SetGameInput(&input);
    scene.AddSystem(&input);
    scene.AddSystem(&ui);
    TweenManager::Install(scene);
    anim = &scene.CreateObject("Scheduler").AddComponent<AnimationManager>();
    // The game-flow and level managers only take calls here: kept on an inactive object, they never
    // set up an island of their own.
    GameObject& managers = scene.CreateObject("Managers");
    managers.SetActive(false);
    gameplay = &managers.AddComponent<GamePlayManager>();
    levels = &managers.AddComponent<LevelManager>();
    RootManager::gameplayManager = gameplay;
    RootManager::levelManager = levels;
  }
  ~GuiTest() override {
    scene.Clear();
    SetGameInput(nullptr);
    Assets::Get().SetRoot(oldRoot_);
    Screen::Reset();
    Application::Reset();
  }

  // Instantiates the game's canvas (or `canvas`) and runs the first frame (the manager starts).
  void MakeCanvas(const nlohmann::json* canvas = nullptr) {
    auto t = canvas ? ParseTemplate(*canvas, "Canvas/Test", "test canvas")
                    : Assets::Get().Load<Template>("Canvas/MainCanvas");
    ASSERT_TRUE(t);
    root = &Instantiate(*t, scene);
    gui = root->GetComponent<GUIManager>();
    ASSERT_NE(gui, nullptr);
    Step();
  }
  void Step() { scene.Frame(1.0 / 60.0); }
  // Runs frames for `seconds` of game time.
  void Run(double seconds) {
    const double end = scene.clock().time() + seconds;
    while (scene.clock().time() + 1e-9 < end) Step();
  }
  double Now() { return scene.clock().time(); }
  GameObject& Obj(const std::string& path) {
    Transform* t = &root->transform();
    std::size_t start = 0;
    while (start <= path.size()) {
      const std::size_t slash = path.find('/', start);
      const std::string part = path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
      t = t->Find(part);
      if (!t) throw std::runtime_error("no " + path);
      if (slash == std::string::npos) break;
      start = slash + 1;
    }
    return t->gameObject();
  }
  bool IsActive(const std::string& path) { return Obj(path).activeSelf(); }
  float Alpha(const std::string& path) { return Obj(path).GetComponent<Graphic>()->color.a; }
  std::string TextAt(const std::string& path) { return Obj(path).GetComponent<Text>()->text; }
  float ScaleAt(const std::string& path) { return Obj(path).transform().localScale().x; }
  // Presses and releases the pointer on the active widget `name`, through the screen interface.
  void Tap(const std::string& name) {
    ui.Layout(scene);
    auto c = ui.WidgetCenter(scene, name);
    ASSERT_TRUE(c.has_value()) << name;
    ui.PointerDown(scene, *c);
    ui.PointerUp(scene, *c);
  }

  Scene scene;
  InputSystem input;
  UiSystem ui;
  AnimationManager* anim = nullptr;
  GamePlayManager* gameplay = nullptr;
  LevelManager* levels = nullptr;
  GameObject* root = nullptr;
  GUIManager* gui = nullptr;

 private:
  std::filesystem::path oldRoot_;
};

}  // namespace testing
}  // namespace av
