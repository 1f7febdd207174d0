#pragma once
#include <nlohmann/json_fwd.hpp>

#include "platform/scene/registry.h"

namespace av {

class Scene;

// Registers the trees, spawn points, rocks, the pickaxe, the background-tree swinger, the market, the
// drop zones, the mine cart and the smelter, and hooks the collectors', the interactor's and the
// building sites' calls up to them.
void RegisterSourcesComponents(ComponentRegistry& r);

// Calls InitialSpawn on every active spawn point ("Respawner"), in search order.
void InitialSpawnAll(Scene& scene);

// Adds "trees" and "rocks": for each, its position, kind and hit points (New rocks also the loose
// pieces still attached).
void DumpSources(Scene& scene, nlohmann::json& out);

// Adds "markets", "coinsOnGround", "dropZones", "mineCarts" and "smelters".
void DumpGoods(Scene& scene, nlohmann::json& out);

}  // namespace av
