#pragma once
#include <nlohmann/json_fwd.hpp>

#include "platform/scene/registry.h"

namespace av {

class Scene;

// Registers the trees, spawn points, rocks, the pickaxe and the background-tree swinger, and hooks
// the collectors' binding and pickaxe calls up to them.
void RegisterSourcesComponents(ComponentRegistry& r);

// Calls InitialSpawn on every active spawn point ("Respawner"), in search order.
void InitialSpawnAll(Scene& scene);

// Adds "trees" and "rocks": for each, its position, kind and hit points (New rocks also the loose
// pieces still attached).
void DumpSources(Scene& scene, nlohmann::json& out);

}  // namespace av
