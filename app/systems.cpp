#include "app/systems.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <future>
#include <nlohmann/json.hpp>

#include "core/player_preferences.h"
#include "platform/anim/anim.h"
#include "platform/assets/assets.h"
#include "platform/audio/audio.h"
#include "platform/input/input.h"
#include "platform/input/screen.h"
#include "platform/nav/nav.h"
#include "platform/physics/physics.h"
#include "platform/physics/physics_world.h"
#include "platform/prefs/prefs.h"
#include "platform/render/render.h"
#include "platform/sdk/publisher.h"
#include "platform/tween/tween.h"
#include "platform/ui/ui.h"
#include "character/char_collector.h"
#include "character/char_equipments.h"
#include "character/mount.h"
#include "core/game_play_manager.h"
#include "services/audio_manager.h"
#include "construction/interaction_zone.h"
#include "construction/register.h"
#include "construction/worker.h"
#include "core/best_ad_manager.h"
#include "sources/farm_controller.h"
#include "sources/register.h"
#include "ui/gui_manager.h"
#include "ui/menu_controller.h"
#include "ui/player_tutorial.h"
#include "ui/ui_transition.h"

namespace av {

namespace {

// Whether the point `p` (world) lies inside collider `c`, grown by `margin` (the walker's own radius).
bool InsideShape(const Collider& c, const Vec3& p, float margin) {
  const ShapeDesc d = c.Describe();
  const Transform& t = c.transform();
  const Vec3 scale = glm::abs(t.lossyScale());
  const float s = std::max({scale.x, scale.y, scale.z, 1e-6f});
  const Vec3 local = t.InverseTransformPoint(p) - d.center;
  const Vec3 grow = Vec3(margin) / glm::max(scale, Vec3(1e-6f));
  switch (d.shape) {
    case ColliderShape::Box: {
      const Vec3 h = d.size * 0.5f + grow;
      return std::abs(local.x) <= h.x && std::abs(local.y) <= h.y && std::abs(local.z) <= h.z;
    }
    case ColliderShape::Sphere: return glm::length(local) * s <= d.radius * s + margin;
    case ColliderShape::Capsule: {
      const float half = std::max(0.0f, d.height * 0.5f - d.radius);
      Vec3 axis{0, 0, 0};
      axis[d.direction] = 1;
      const float along = std::clamp(glm::dot(local, axis), -half, half);
      return glm::length(local - axis * along) * s <= d.radius * s + margin;
    }
    case ColliderShape::Mesh: {
      // Mesh triggers: their bounds.
      if (!d.vertices || d.vertices->empty()) return false;
      Vec3 lo = (*d.vertices)[0], hi = lo;
      for (auto& v : *d.vertices) {
        lo = glm::min(lo, v);
        hi = glm::max(hi, v);
      }
      const Vec3 q = local + d.center;
      return glm::all(glm::greaterThanEqual(q, lo - grow)) && glm::all(glm::lessThanEqual(q, hi + grow));
    }
  }
  return false;
}

}  // namespace

struct EngineSystems::Impl {
  Options opt;
  InputSystem input;
  UiSystem ui;
  std::unique_ptr<RenderSystem> render;
  std::unique_ptr<AudioSystem> audio;
  std::unique_ptr<PhysicsWorld> physics;
  std::unique_ptr<NavSystem> nav;
  std::unique_ptr<Publisher> publisher;
  std::unique_ptr<PublisherSystem> publisherSystem;
  Scene* scene = nullptr;
  bool rumblePending = false;  // the controller scan waits until the first frame is on screen
  bool windowSystem = false;   // StartWindowSystem was called
};

EngineSystems::EngineSystems() : impl_(std::make_unique<Impl>()) {}
EngineSystems::~EngineSystems() {
  if (impl_->scene) Uninstall(*impl_->scene);
}

bool EngineSystems::Install(Scene& scene, const Options& opt, std::string& error) {
  Impl& m = *impl_;
  m.opt = opt;
  m.scene = &scene;

  // The window system starts before any worker thread does (it may fork a helper process).
  if (!opt.headless) m.windowSystem = StartWindowSystem();

  // Asset kinds of the engine modules.
  RegisterMaterialKind(Assets::Get());
  RegisterSpriteAssets(Assets::Get());
  RegisterAudioAssets();
  // The first frame's icons and every sound are drawn and synthesized on worker threads while the
  // window opens and the scene loads: the scene's loads then find them made.
  for (const char* folder : {"Canvas/Sprites", "Canvas/LevelImages", "Canvas"}) Assets::Get().Prefetch(folder, "sprite");
  Assets::Get().Prefetch("Sounds", "clip");
  // The sound device opens on a worker while the window and its GL context open here.
  std::future<std::unique_ptr<AudioBackend>> audioBackend;
  if (!opt.headless) audioBackend = std::async(std::launch::async, [] { return MakeOpenAlBackend(); });

  // The layer collision matrix is optional content: without it every layer meets every other.
  const std::filesystem::path matrixFile = Assets::Get().root() / "Settings/Physics.json";
  if (std::filesystem::exists(matrixFile)) {
    const std::string matrix = LoadCollisionMatrixFile(matrixFile.string());
    if (!matrix.empty()) {
      error = matrix;
      return false;
    }
  }

  // Frame order: input, then the publisher's cards (an open card takes the pointer before anything
  // under it), then the screen interface read the pointer; tweens then agents after Update; the
  // renderer moves cameras late and draws last, over what the interface drew.
  SetGameInput(&m.input);
  scene.AddSystem(&m.input);

  std::string pubError;
  const std::filesystem::path dataDir = opt.dataDir.empty() ? DefaultDataDir() : std::filesystem::path(opt.dataDir);
  m.publisher = std::make_unique<Publisher>(
      LoadPublisherSettings(Assets::Get().root() / "Settings/Publisher.json", &pubError), dataDir);
  if (!pubError.empty()) std::fprintf(stderr, "ambervoss: %s\n", pubError.c_str());
  SetGamePublisher(m.publisher.get());
  // On the desktop a rumble device (a game pad), when SDL finds one, plays the haptic taps. Looking
  // for one takes a while and the first frame has no use for it: it is opened after that frame.
  m.rumblePending = !opt.headless;
  m.publisherSystem = std::make_unique<PublisherSystem>(*m.publisher);
  scene.AddSystem(&m.publisherSystem->input());
  scene.AddSystem(&m.ui);
  scene.AddSystem(m.publisherSystem.get());

  TweenManager::Install(scene);
  m.physics = std::make_unique<PhysicsWorld>(scene);
  m.nav = std::make_unique<NavSystem>(scene);

  RenderConfig rc;
  rc.headless = opt.headless;
  rc.fullscreen = opt.fullscreen;
  rc.msaa = opt.msaa;
  if (!opt.screenshot.empty()) {
    // A still image is looked at closely: every pixel of the render resolution, smoothed edges
    // (unless the anti-aliasing was forced), whatever the window and the renderer.
    rc.fullResolution = true;
    if (rc.msaa.automatic) rc.msaa = MsaaSetting{false, 4};
  }
  if (opt.headless || opt.screenGiven) {
    rc.width = opt.screenWidth;
    rc.height = opt.screenHeight;
  }
  m.render = CreateRenderSystem(rc);
  m.audio = std::make_unique<AudioSystem>(audioBackend.valid() ? audioBackend.get() : MakeNullAudioBackend());
  scene.AddSystem(m.audio.get());
  if (!m.render) {
    error = "the window could not be opened";
    return false;
  }
  if (opt.headless) {
    Screen::SetSize(opt.screenWidth, opt.screenHeight);
  } else if (m.render->width() > 0) {
    Screen::SetSize(m.render->width(), m.render->height());
  }
  if (opt.safeArea) Screen::SetSafeArea({opt.safeArea->x, opt.safeArea->y, opt.safeArea->w, opt.safeArea->h});
  scene.AddSystem(m.render.get());
  m.ui.SetOverlay(&m.render->overlay());
  m.publisherSystem->SetOverlay(&m.render->overlay(), Vec2(Screen::width(), Screen::height()));
  return true;
}

void EngineSystems::Uninstall(Scene& scene) {
  Impl& m = *impl_;
  if (!m.scene) return;
  Assets::Get().FinishPrefetch();
  scene.Clear();
  if (m.render) scene.RemoveSystem(m.render.get());
  if (m.audio) scene.RemoveSystem(m.audio.get());
  m.nav.reset();
  m.physics.reset();
  if (m.publisherSystem) {
    scene.RemoveSystem(m.publisherSystem.get());
    scene.RemoveSystem(&m.publisherSystem->input());
  }
  SetGamePublisher(nullptr);
  scene.RemoveSystem(&m.ui);
  scene.RemoveSystem(&m.input);
  SetGameInput(nullptr);
  m.render.reset();
  m.audio.reset();
  if (m.windowSystem) StopWindowSystem();
  m.windowSystem = false;
  m.scene = nullptr;
}

bool EngineSystems::PumpEvents() {
  Impl& m = *impl_;
  if (!m.render) return true;
  const bool open = m.render->PumpEvents();
  if (!m.opt.headless && m.render->width() > 0) {
    Screen::SetSize(m.render->width(), m.render->height());
    m.publisherSystem->SetOverlay(&m.render->overlay(), Vec2(Screen::width(), Screen::height()));
  }
  return open;
}

void EngineSystems::Present() {
  Impl& m = *impl_;
  if (m.render) m.render->Present();
  if (m.rumblePending) {
    m.rumblePending = false;
    m.publisher->haptics.SetDevice(OpenSdlRumble());
  }
}

bool EngineSystems::Screenshot(const std::string& file, std::string& error) {
  if (!impl_->render) {
    error = "no renderer to take a screenshot with";
    return false;
  }
  if (impl_->render->headless()) {
    error = "a headless run draws nothing: take screenshots of a windowed run (xvfb-run works without a display)";
    return false;
  }
  if (!impl_->render->SaveScreenshot(file)) {
    error = "the screenshot could not be written to '" + file + "'";
    return false;
  }
  return true;
}

void EngineSystems::AddDumps(StateDump& dump) {
  Impl* m = impl_.get();
  dump.Add("input", {"input"}, [m](Scene&, nlohmann::json& out) {
    const InputFrame& f = m->input.frame();
    out["input"] = {{"pointer", {f.pointer.x, f.pointer.y}}, {"held", f.pointerHeld},
                    {"screen", {Screen::width(), Screen::height()}}};
  });
  dump.Add("progress", {"progress"}, [](Scene&, nlohmann::json& out) { out["progress"] = PlayerPreferences::Describe(); });
  dump.Add("anim", {"animators"}, [](Scene& s, nlohmann::json& out) { DumpAnim(s, out); });
  dump.Add("physics", {"physics"}, [](Scene& s, nlohmann::json& out) { DumpPhysics(s, out); });
  dump.Add("agents", {"agents"}, [](Scene& s, nlohmann::json& out) { DumpNav(s, out); });
  dump.Add("render", {"render"}, [](Scene& s, nlohmann::json& out) { DumpRender(s, out); });
  dump.Add("ui", {"ui"}, [](Scene& s, nlohmann::json& out) { DumpUi(s, out); });
  dump.Add("gui", {"guiActiveState", "screen", "hud", "popTexts", "popTextShowing", "popup"}, [](Scene& s, nlohmann::json& out) { DumpGui(s, out); });
  dump.Add("transitions", {"transitions"}, [](Scene& s, nlohmann::json& out) { DumpTransitions(s, out); });
  dump.Add("session", {"sceneState", "levelFinishInProgress", "level", "currentLevel", "realLevel", "player", "finishLevel"}, [](Scene& s, nlohmann::json& out) { DumpSession(s, out); });
  dump.Add("sources", {"trees", "rocks"}, [](Scene& s, nlohmann::json& out) { DumpSources(s, out); });
  dump.Add("goods", {"markets", "coinsOnGround", "dropZones", "mineCarts", "smelters"},
           [](Scene& s, nlohmann::json& out) { DumpGoods(s, out); });
  dump.Add("farms", {"farms"}, [](Scene& s, nlohmann::json& out) { DumpFarms(s, out); });
  dump.Add("structures", {"structures"}, [](Scene& s, nlohmann::json& out) { DumpStructures(s, out); });
  dump.Add("piecesOnGround", {"piecesOnGround"}, [](Scene& s, nlohmann::json& out) { DumpPiecesOnGround(s, out); });
  dump.Add("equipment", {"equipment"}, [](Scene& s, nlohmann::json& out) { DumpEquipment(s, out); });
  dump.Add("collector", {"coins", "backpack", "maxCarry", "bagFull", "gathering", "upgrades"}, [](Scene& s, nlohmann::json& out) { DumpCollector(s, out); });
  dump.Add("audioManager", {"sounds", "music"}, [](Scene& s, nlohmann::json& out) { DumpAudioManager(s, out); });
  dump.Add("audio", {"audio"}, [m](Scene&, nlohmann::json& out) { DumpAudio(m->audio.get(), out); });
  dump.Add("sdk", {"adverts", "analytics", "haptics", "purchases", "purchaseCard"}, [m](Scene&, nlohmann::json& out) {
    if (m->publisher) DumpSdk(*m->publisher, out);
  });
  dump.Add("adPolicy", {"adverts", "gift"}, [](Scene& s, nlohmann::json& out) { DumpAdPolicy(s, out); });  // after "sdk": adds to "adverts"
  dump.Add("pads", {"pads"}, [](Scene& s, nlohmann::json& out) { DumpPads(s, out); });
  dump.Add("mounts", {"mounts"}, [](Scene& s, nlohmann::json& out) { DumpMounts(s, out); });
  dump.Add("workers", {"workers"}, [](Scene& s, nlohmann::json& out) { DumpWorkers(s, out); });
  dump.Add("levelMenu", {"levelMenu", "switches"}, [](Scene& s, nlohmann::json& out) { DumpLevelMenu(s, out); });
  dump.Add("tutorial", {"tutorial", "tutorialObjects"}, [](Scene& s, nlohmann::json& out) { DumpTutorial(s, out); });
}

ScenarioHooks EngineSystems::ScenarioHooksFor(Scene& scene, StateDump& dump) {
  ScenarioHooks h;
  Impl* m = impl_.get();
  if (m->render) m->render->setFeedsInput(false);  // the script is the only finger
  InputSystem* in = &m->input;
  auto screen = [] { return Vec2(Screen::width(), Screen::height()); };
  h.pointerDown = [in](float x, float y) { in->PointerDown(x, y); };  // an open card takes it in its frame step
  h.pointerMove = [in](float x, float y) { in->PointerMove(x, y); };
  h.pointerUp = [in](float x, float y) { in->PointerUp(x, y); };
  h.key = [in](const std::string& name, bool down) {
    const KeyCode k = KeyCodeFromName(name);
    if (k == KeyCode::None) return false;
    if (down)
      in->KeyDown(k);
    else
      in->KeyUp(k);
    return true;
  };
  h.findWidget = [m, &scene, screen](const std::string& name) -> std::optional<Vec2> {
    if (m->publisher && m->publisher->overlayOpen()) {
      if (auto r = m->publisher->ButtonRect(name, screen())) return r->Center();
    }
    return m->ui.WidgetCenter(scene, name);
  };
  h.findPath = [m](const Vec3& from, const Vec3& to) -> std::optional<std::vector<Vec3>> {
    if (!m->nav || !m->nav->activeSurface()) return std::vector<Vec3>{};  // no surface: walk straight
    auto path = m->nav->FindPath(from, to);
    if (path.empty()) return std::nullopt;
    return path;
  };
  // The walker's body overlaps the volume by `share` of its radius (0: its centre is inside, 1: its
  // surface touches).
  auto overlaps = [](GameObject& who, GameObject& target, float share) {
    float margin = 0;
    if (auto* cap = who.GetComponent<CapsuleCollider>()) margin = cap->radius * share;
    const Vec3 p = who.transform().position();
    for (Collider* c : target.GetComponentsInChildren<Collider>())
      if (c->isTrigger && c->isActiveAndEnabled() && InsideShape(*c, p, margin)) return true;
    return false;
  };
  // Inside: half its radius in, not just grazing.
  h.insideTrigger = [overlaps](GameObject& who, GameObject& target) { return overlaps(who, target, 0.5f); };
  h.touchingTrigger = [overlaps](GameObject& who, GameObject& target) { return overlaps(who, target, 1.0f); };
  h.volumes = [](GameObject& target) {
    ScenarioHooks::Volumes v;
    for (Collider* c : target.GetComponentsInChildren<Collider>(true)) {
      if (!c->isTrigger) continue;
      v.any = true;
      const Rigidbody* body = c->attachedRigidbody();
      v.on = v.on || (c->isActiveAndEnabled() && (!body || body->detectCollisions));
    }
    return v;
  };
  h.screenWidth = [] { return static_cast<float>(Screen::width()); };
  h.screenCentre = [] { return Vec2(Screen::width() * 0.5f, Screen::height() * 0.5f); };
  h.dump = [&scene, &dump](const std::string& file, std::string& error) { return dump.Write(scene, file, error); };
  h.state = [&scene, &dump](const std::vector<std::string>& keys) {
    return keys.empty() ? dump.Build(scene) : dump.Build(scene, keys);
  };
  return h;
}

}  // namespace av
