/*
 * Registers the construction components under their authoring names and fills the links through
 * which other code reaches them with only a GameObject in hand. It also writes the current state
 * of the building sites as JSON, in the world manager's order. The dump reads the live counters,
 * labels and child blocks and changes none of them.
 */
#include "construction/register.h"

#include <nlohmann/json.hpp>

#include "character/char_collector.h"
#include "character/char_interactor.h"
#include "construction/interaction_zone.h"
#include "construction/structure_controller.h"
#include "core/root_manager.h"
#include "core/world_manager.h"
#include "platform/physics/physics.h"
#include "platform/render/components.h"

namespace av {

void RegisterConstructionComponents(ComponentRegistry& r) {
  r.Register<StructureController>("StructureController");
  r.Register<InteractionZone>("InteractionZone");
  // The component is looked up at call time, so an object without an InteractionZone is passed
  // over instead of dereferenced.
  InteractorLinks::interactWith = [](GameObject& pad, CharCollector& collector) {
    if (auto* z = pad.GetComponent<InteractionZone>()) z->InteractWith(collector);
  };
  CollectorLinks::updateCraftingStatus = [](GameObject& site) {
    if (auto* s = site.GetComponent<StructureController>()) s->UpdateCraftingStatus();
  };
}

namespace {
// Where a player walks to hand pieces over: the centre of the site's trigger volume.
nlohmann::json SitePosition(const StructureController& s) {
  // The object's own position is the fallback when no trigger collider is found.
  Vec3 p = s.transform().position();
  for (Collider* c : s.gameObject().GetComponents<Collider>())
    if (c->isTrigger) {
      // The centre is given in the collider's local space, so it goes through the site's
      // transform. The first trigger wins.
      p = s.transform().TransformPoint(c->Describe().center);
      break;
    }
  return {p.x, p.y, p.z};
}
}  // namespace

void DumpStructures(Scene&, nlohmann::json& out) {
  nlohmann::json list = nlohmann::json::array();
  // Without a world manager the list stays empty, yet "structures" is still written as an array.
  if (WorldManager* world = RootManager::worldManager) {
    for (StructureController* s : world->structures) {
      if (!s) continue;
      int shownWood = 0, shownStone = 0;
      for (int i = 0; i < s->transform().childCount(); ++i) {
        const GameObject& b = s->transform().GetChild(i)->gameObject();
        // Tests the block's own flag, not its parents', so shown blocks still count while the site
        // itself is inactive.
        if (!b.activeSelf() || b.destroyed()) continue;
        shownWood += b.CompareTag("BuildingWood");
        shownStone += b.CompareTag("BuildingStone");
      }
      const TextMeshLabel* wood = s->textWoodMesh.get();
      const TextMeshLabel* stone = s->textStoneMesh.get();
      list.push_back({{"type", std::string(EnumName(s->type))},
                      {"uid", s->uid},
                      {"curWood", s->curWood},
                      {"requiredWood", s->requiredWood},
                      {"curStone", s->curStone},
                      {"requiredStone", s->requiredStone},
                      {"isCompleted", s->isCompleted},
                      {"woodText", wood ? nlohmann::json(wood->text) : nlohmann::json(nullptr)},
                      {"stoneText", stone ? nlohmann::json(stone->text) : nlohmann::json(nullptr)},
                      {"shownWood", shownWood},
                      {"shownStone", shownStone},
                      {"position", SitePosition(*s)},
                      {"active", s->gameObject().activeInHierarchy()}});
    }
  }
  out["structures"] = std::move(list);
}

}  // namespace av
