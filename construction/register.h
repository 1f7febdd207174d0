#pragma once
#include <nlohmann/json_fwd.hpp>

#include "platform/scene/registry.h"

namespace av {

class Scene;

// Registers the building sites.
void RegisterConstructionComponents(ComponentRegistry& r);

// Adds "structures": for each site in the world manager's order, its type by name, uid, delivered
// and required wood and stone, whether it is completed, its two counter texts and how many wood and
// stone blocks show ("shownWood", "shownStone").
void DumpStructures(Scene& scene, nlohmann::json& out);

}  // namespace av
