/*
 * Builds small trees and rocks as JSON templates, hands them to spawn points in the loaded main
 * scene, and supplies cutters to strike them. The usual path is Load, then a template, Spawner and
 * Spawned, after which a test calls the source's controller directly instead of waiting for the
 * collector to gather. Load has to come first, because the helpers place objects in the scene it
 * brings up and the sound checks read the audio manager it fetches. What a cutter is working on
 * lives in the gatherSource of its animation controller, which Working sets and IsWorking reads.
 */
#pragma once
// The real main scene and island with small tree and rock templates of the tests' own, a worker-like
// character (one piece per hit) and the player as cutters.
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "character/animation_event_controller.h"
#include "character/char_collector.h"
#include "platform/assets/template.h"
#include "services/audio_manager.h"
#include "sources/respawner.h"
#include "sources/stone_controller.h"
#include "sources/tree_controller.h"
#include "tests/session/session_fixture.h"

namespace av::testing {

class SourcesTest : public SessionTest {
 protected:
  static constexpr Vec3 kFar{40, 0, 40};  // out of everybody's reach

  void SetUp() override {
    SessionTest::SetUp();
  }
  // The level has to be stored before LoadMain runs so that the scene comes up on that island.
  // Level 1 is not stored and relies on the default.
  void Load(int level = 1) {
    if (level != 1) StoreInt("level", level);
    LoadMain();
    audio = RootManager::audioManager;
  }

  // The name goes into both the template's path and its file label, so templates used side by side
  // need different names, as TreeA and TreeB have.
  static std::shared_ptr<const Template> Parse(const nlohmann::json& j, const std::string& name) {
    return ParseTemplate(j, "test/" + name, name + ".json");
  }
  static nlohmann::json Body(bool kinematic) {
    return {{"type", "Rigidbody"}, {"isKinematic", kinematic}, {"useGravity", false}};
  }
  // A New tree: `hp` hit points, as many stump pieces, two loose pieces and an excluded "VFX" body.
  static std::shared_ptr<const Template> NewTree(int hp, const std::string& name = "TestTree", bool product = false) {
    nlohmann::json controller = {{"type", "TreeController"}, {"treeHP", hp}, {"treeType", "New"}};
    // Without this key a tree has no product to carry, so tests that do not ask for one are not
    // disturbed by random fruit.
    if (product) controller["myProduct"] = "Prefabs/Trees/Apples";
    nlohmann::json box = {{"type", "BoxCollider"}};
    nlohmann::json trigger = {{"type", "BoxCollider"}, {"isTrigger", true}};
    // Loose pieces start inactive with a non-kinematic body, so they stay out of the way until the
    // tree falls and its pieces are released.
    auto loose = [&](const char* n) {
      nlohmann::json o = {{"name", n}, {"active", false}};
      o["components"] = nlohmann::json::array({Body(false), box});
      return o;
    };
    // This body sits beside the loose pieces on purpose: a tree that collected each body under
    // tree-parts would count three pieces instead of two.
    nlohmann::json vfxBody = {{"name", "VFX"}};
    vfxBody["components"] = nlohmann::json::array({Body(true)});
    nlohmann::json parts = {{"name", "tree-parts"}, {"scale", 2}};
    parts["children"] = nlohmann::json::array({loose("PartA"), loose("PartB"), vfxBody});
    nlohmann::json leaves = {{"name", "Leaves"}};
    leaves["components"] = nlohmann::json::array({nlohmann::json{{"type", "ParticleSystem"}, {"playOnAwake", false}}});
    nlohmann::json j = {{"name", name}, {"tag", "TreeTrigger"}};
    j["components"] = nlohmann::json::array({controller, Body(true), trigger});
    j["children"] = nlohmann::json::array({parts, leaves});
    // Stump names count from 1 and match the hit points: with hp 3 the hits take stump1, stump2
    // and stump3 in turn.
    for (int i = 1; i <= hp; ++i) j["children"].push_back(nlohmann::json{{"name", "stump" + std::to_string(i)}});
    return Parse(j, name);
  }
  static std::shared_ptr<const Template> LegacyTree(int hp) {
    // The mesh, renderer and colliders sit on the root itself, since a Legacy tree is hidden and
    // shown again in place. The stump and top start inactive and appear at the fall.
    nlohmann::json j = {
        {"name", "OldTree"},
        {"tag", "TreeTrigger"},
        {"components",
         {{{"type", "TreeController"}, {"treeHP", hp}, {"treeType", "Legacy"}},
          Body(true),
          {{"type", "MeshFilter"}, {"shape", "Cone"}},
          {{"type", "MeshRenderer"}},
          {{"type", "MeshCollider"}, {"convex", true}},
          {{"type", "BoxCollider"}, {"isTrigger", true}}}},
        {"children", {{{"name", "stump"}, {"active", false}}, {{"name", "up"}, {"active", false}}}}};
    return Parse(j, "OldTree");
  }
  // A New rock with `pieces` loose pieces tagged "stonepart".
  static std::shared_ptr<const Template> NewRock(int pieces) {
    nlohmann::json parts = nlohmann::json::array();
    // The pieces form a row along x, 0.1 apart with boxes 0.1 wide, so neighbours just meet:
    // Piece0 is at x = 0 and Piece5 at x = 0.5.
    for (int i = 0; i < pieces; ++i)
      parts.push_back({{"name", "Piece" + std::to_string(i)},
                       {"tag", "stonepart"},
                       {"position", {0.1 * i, 0.2, 0}},
                       {"components", {Body(true), {{"type", "BoxCollider"}, {"size", {0.1, 0.1, 0.1}}}}}});
    nlohmann::json j = {{"name", "TestRock"},
                        {"tag", "StoneTrigger"},
                        {"components",
                         {{{"type", "StoneController"}, {"stoneType", "New"}},
                          Body(true),
                          {{"type", "BoxCollider"}, {"isTrigger", true}}}},
                        {"children", {{{"name", "stoneparts"}, {"children", parts}}}}};
    return Parse(j, "TestRock" + std::to_string(pieces));
  }
  static std::shared_ptr<const Template> LegacyRock() {
    // The number of children matters here: a Legacy rock has as many hit points as children minus
    // one, so these five give 4. Adding a child changes how many strikes it takes.
    nlohmann::json j = {{"name", "OldRock"},
                        {"tag", "StoneTrigger"},
                        {"components",
                         {{{"type", "StoneController"}, {"stoneType", "Legacy"}},
                          Body(true),
                          {{"type", "MeshFilter"}, {"shape", "RoundedBox"}},
                          {{"type", "MeshRenderer"}},
                          {{"type", "MeshCollider"}, {"convex", true}},
                          {{"type", "BoxCollider"}, {"isTrigger", true}}}},
                        {"children",
                         {{{"name", "VFX"}},
                          {{"name", "Rock1"}, {"active", false}},
                          {{"name", "Rock2"}, {"active", false}},
                          {{"name", "Rock3"}, {"active", false}},
                          {{"name", "RockBroken"}, {"active", false}}}}};
    return Parse(j, "OldRock");
  }

  // A spawn point at `at` with these templates; not yet spawned.
  Respawner& Spawner(std::vector<std::shared_ptr<const Template>> templates, int respawnTime, Vec3 at = kFar) {
    GameObject& o = scene.CreateObject("Spot", &gameplay->world.get()->transform());
    o.setTag("Respawner");
    o.transform().setPosition(at);
    auto& r = ComponentRegistry::Get().Add<Respawner>(o);
    // Each entry pairs the path with the template already parsed, because these test paths have no
    // asset behind them.
    for (auto& t : templates) r.respawnFromThese.push_back({t->path, t});
    r.respawnTime = respawnTime;
    return r;
  }
  // Spawns and starts the spawn point's first object; returns it.
  GameObject& Spawned(Respawner& r) {
    // The step lets the new object's components start, so lists such as treeParts and stoneParts
    // are filled before a test reads them. The spawn point must have been given a template, since
    // current is dereferenced unchecked.
    r.InitialSpawn();
    Step();
    return *r.current.get();
  }

  // A character with a collector that gets one piece per hit, working nothing yet.
  CharCollector& Worker(Vec3 at = kFar) {
    GameObject& w = scene.CreateObject("WorkerBot");
    w.transform().setPosition(at);
    // The model and backpack are added before the single Step below, so the bot is complete when
    // its components start.
    auto& c = ComponentRegistry::Get().Add<CharCollector>(w);
    GameObject& model = scene.CreateObject("Model", &w.transform());
    ComponentRegistry::Get().Add<AnimationEventController>(model);
    GameObject& pack = scene.CreateObject("Backpack", &w.transform());
    pack.setTag("Backpack");
    Step();
    return c;
  }
  CharCollector& PlayerCollector() { return *Player().GetComponent<CharCollector>(); }
  // Makes `c` work `source`, as the collector does when gathering starts.
  static void Working(CharCollector& c, GameObject& source) {
    // The search includes inactive objects. A tree ignores hits from a cutter without a gather
    // source, so call this before TreeGotHit, and again after a cut, which clears it.
    c.gameObject().GetComponentInChildren<AnimationEventController>(true)->gatherSource = &source;
  }
  static bool IsWorking(CharCollector& c) {
    return c.gameObject().GetComponentInChildren<AnimationEventController>(true)->gatherSource.get() != nullptr;
  }

  // Pass the size of played() taken before an action as `from` to count only later sounds. Names
  // must match exactly, so "TreeCut" does not count "TreeCut2".
  int TimesPlayed(const std::string& name, std::size_t from = 0) const {
    int n = 0;
    for (std::size_t i = from; i < audio->played().size(); ++i) n += audio->played()[i].name == name;
    return n;
  }

  // Null until Load has run.
  AudioManager* audio = nullptr;
};

}  // namespace av::testing
