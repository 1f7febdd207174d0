#pragma once
// The real main scene with markets, drop zones, mine carts and smelters built in code (or taken from
// the real templates), the player's collector and interactor, worker-like collectors, and helpers to
// fill a back with pieces.
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "character/animation_event_controller.h"
#include "character/char_collector.h"
#include "character/char_interactor.h"
#include "character/craft_resource.h"
#include "platform/anim/anim.h"
#include "platform/assets/assets.h"
#include "platform/assets/template.h"
#include "platform/physics/physics.h"
#include "platform/render/components.h"
#include "platform/sdk/publisher.h"
#include "platform/tween/tween.h"
#include "services/audio_manager.h"
#include "sources/goods_common.h"
#include "tests/session/session_fixture.h"

namespace av::testing {

inline constexpr double kFrame = 1.0 / 60.0;
inline constexpr Vec3 kFar{40, 0, 40};  // out of the player's reach

// Back strings, oldest first: W wood, S stone, G gold, C corn, A apple, R carrot; lower case: the
// same kinds still flying onto the back.
inline ResourceType KindOf(char c) {
  switch (c) {
    case 'W': case 'w': return ResourceType::Wood;
    case 'S': case 's': return ResourceType::Stone;
    case 'C': case 'c': return ResourceType::Corn;
    case 'A': case 'a': return ResourceType::Apple;
    case 'R': case 'r': return ResourceType::Carrot;
    default: return ResourceType::Gold;
  }
}
inline char KindLetter(ResourceType t) {
  switch (t) {
    case ResourceType::Wood: return 'W';
    case ResourceType::Stone: return 'S';
    case ResourceType::Corn: return 'C';
    case ResourceType::Apple: return 'A';
    case ResourceType::Carrot: return 'R';
    case ResourceType::Gold: return 'G';
  }
  return '?';
}

class GoodsTest : public SessionTest {
 protected:
  void Load(int level = 1) {
    if (level != 1) StoreInt("level", level);
    LoadMain();
    col = gameplay->collector.get();
    ASSERT_NE(col, nullptr);
    it = Player().GetComponent<CharInteractor>();
    ASSERT_NE(it, nullptr);
    playerBody = Player().GetComponent<Collider>();
    ASSERT_NE(playerBody, nullptr);
    audio = RootManager::audioManager;
  }

  static std::shared_ptr<const Template> Parse(const nlohmann::json& j, const std::string& name) {
    return ParseTemplate(j, "test/" + name, name + ".json");
  }

  // Pieces on `c`'s back as in `back`, oldest first.
  std::vector<CraftResource*> Carry(CharCollector& c, const std::string& back) {
    std::vector<CraftResource*> out;
    Transform& pack = c.backpack->transform();
    for (char k : back) {
      GameObject& o = Instantiate(*gameplay->resourcePrefabs.at(KindOf(k)), scene, &pack);
      auto* p = o.GetComponent<CraftResource>();
      p->place = ResourcePlace::Backpack;
      p->isMoving = k >= 'a';
      c.resources.emplace_back(p);
      out.push_back(p);
    }
    c.OrganiseBackpack();
    return out;
  }
  std::vector<CraftResource*> Carry(const std::string& back) { return Carry(*col, back); }
  static std::string Back(const CharCollector& c) {
    std::string s;
    for (auto& r : c.resources)
      if (CraftResource* p = r.get()) s += p->isMoving ? static_cast<char>(KindLetter(p->type) - 'A' + 'a') : KindLetter(p->type);
    return s;
  }
  // A piece lying on the ground at `at`.
  CraftResource& Lying(ResourceType type, Vec3 at) {
    GameObject& o = Instantiate(*gameplay->resourcePrefabs.at(type), scene, at, QuatIdentity());
    return *o.GetComponent<CraftResource>();
  }

  // A character with a collector (not the player's), its back and its animation events.
  CharCollector& Worker(Vec3 at = kFar) {
    GameObject& w = scene.CreateObject("WorkerBot");
    w.transform().setPosition(at);
    auto& c = ComponentRegistry::Get().Add<CharCollector>(w);
    GameObject& model = scene.CreateObject("Model", &w.transform());
    ComponentRegistry::Get().Add<AnimationEventController>(model);
    GameObject& pack = scene.CreateObject("Backpack", &w.transform());
    pack.setTag("Backpack");
    Step();
    return c;
  }

  int Interstitials() const {
    int n = 0;
    for (const AdRequestRecord& r : GamePublisher()->ads.requests()) n += r.kind == AdKind::Interstitial;
    return n;
  }
  int TimesPlayed(const std::string& name, std::size_t from = 0) const {
    int n = 0;
    for (std::size_t i = from; i < audio->played().size(); ++i) n += audio->played()[i].name == name;
    return n;
  }
  // Coins of the scene that no collector has taken.
  int CoinsOut() {
    int n = 0;
    for (CoinPiece* c : scene.FindComponents<CoinPiece>()) n += c->taken ? 0 : 1;
    return n;
  }

  // Puts the player at `at` and lets the physics report what it now touches.
  void StandAt(Vec3 at, double settle = 0.1) {
    Player().transform().setPosition(at);
    if (auto* body = Player().GetComponent<Rigidbody>()) body->setVelocity(Vec3(0, 0, 0));
    Run(settle);
  }

  CharCollector* col = nullptr;
  CharInteractor* it = nullptr;
  Collider* playerBody = nullptr;
  AudioManager* audio = nullptr;
};

}  // namespace av::testing
