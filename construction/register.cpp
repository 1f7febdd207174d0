#include "construction/register.h"

#include <nlohmann/json.hpp>

#include "construction/structure_controller.h"
#include "core/root_manager.h"
#include "core/world_manager.h"
#include "platform/render/components.h"

namespace av {

void RegisterConstructionComponents(ComponentRegistry& r) { r.Register<StructureController>("StructureController"); }

void DumpStructures(Scene&, nlohmann::json& out) {
  nlohmann::json list = nlohmann::json::array();
  if (WorldManager* world = RootManager::worldManager) {
    for (StructureController* s : world->structures) {
      if (!s) continue;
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
                      {"stoneText", stone ? nlohmann::json(stone->text) : nlohmann::json(nullptr)}});
    }
  }
  out["structures"] = std::move(list);
}

}  // namespace av
