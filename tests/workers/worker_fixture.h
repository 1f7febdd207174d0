#pragma once
// Island 2 of the real game with its storage and worker house standing, and worker bots made from
// the real bot template the way a worker pad makes them.
#include <string>
#include <vector>

#include "../session/session_fixture.h"
#include "character/char_animator.h"
#include "character/char_collector.h"
#include "construction/worker.h"
#include "core/world_manager.h"
#include "platform/nav/nav.h"
#include "sources/respawner.h"
#include "sources/stone_controller.h"
#include "sources/tree_controller.h"

namespace av::testing {

class WorkerTest : public SessionTest {
 public:
  static constexpr const char* kBuilt = "1-201-1-0-0,0-202-1-0-0";

  // Island 2 with the given saved sites (the storage and the worker house by default).
  void LoadIsland2(const std::string& structures = kBuilt) {
    StoreInt("level", 2);
    Prefs().SetString("structures", structures);
    LoadMain();
  }

  // A bot of the real template at `at`, made a worker resting there; its 1.5 s dance is run unless
  // `wake` is false.
  Worker& MakeWorker(Vec3 at, bool wake = true) {
    GameObject& bot = Instantiate(*Assets::Get().Load<Template>("Prefabs/Player/Worker"), scene, at, QuatIdentity(),
                                  &gameplay->world->transform());
    Worker& w = AttachWorker(bot, at);
    Step();
    if (wake) Run(Worker::kActivateDelay + 0.1);
    return w;
  }

  // The storage's drop zone (active once the storage stands).
  GameObject& DropZone() {
    std::vector<GameObject*> zones = scene.FindGameObjectsWithTag("DropZone");
    if (zones.empty()) throw std::runtime_error("no drop zone");
    return *zones.front();
  }

  // Fills the worker's back with `n` lying wood pieces, as if its hits had brought them.
  void Load(Worker& w, int n) {
    CharCollector& c = *w.collector.get();
    for (int i = 0; i < n; ++i) {
      GameObject& o = Instantiate(*gameplay->resourcePrefabs[ResourceType::Wood], scene,
                                  c.backpack->transform().position(), QuatIdentity(), &c.backpack->transform());
      auto* p = o.GetComponent<CraftResource>();
      p->place = ResourcePlace::Backpack;
      c.resources.emplace_back(p);
    }
  }

  // Puts `n` loose objects into the storage, which counts its children as stored pieces.
  void FillStorage(int n) {
    for (int i = 0; i < n; ++i) scene.CreateObject("Stored", &DropZone().transform());
  }

  // A spawn point at `at` whose tree (or rock) has `hp` hits left; `alive` is the spawn point's flag.
  GameObject& MakeSource(Vec3 at, int hp, bool alive = true, bool rock = false, bool legacy = false) {
    GameObject& spot = scene.CreateObject("TestSpot");
    spot.setTag("Respawner");
    spot.transform().setPosition(at);
    auto& r = ComponentRegistry::Get().Add<Respawner>(spot);
    r.isAlive = alive;
    GameObject& made = scene.CreateObject("TestSource");
    made.transform().setPosition(at);
    if (rock) {
      auto& stone = ComponentRegistry::Get().Add<StoneController>(made);
      stone.stoneHP = hp;
      stone.stoneType = legacy ? StoneType::Legacy : StoneType::New;
    } else {
      auto& tree = ComponentRegistry::Get().Add<TreeController>(made);
      tree.treeHP = hp;
      tree.treeType = legacy ? TreeType::Legacy : TreeType::New;
    }
    r.current = &made;
    return spot;
  }

  static float Flat(const Vec3& a, const Vec3& b) { return std::hypot(a.x - b.x, a.z - b.z); }
  // A walkable point of the island near `p`.
  Vec3 Ground(Vec3 p) {
    Vec3 out = p;
    if (auto* nav = scene.GetSystem<NavSystem>())
      if (auto* s = nav->activeSurface()) s->SamplePosition(p, out, 4.0f);
    return out;
  }
};

}  // namespace av::testing
