#include "core/world_manager.h"

namespace av {

void WorldManager::Awake() { RootManager::worldManager = this; }

void WorldManager::LoadWorld() {
  // The lists belong to the island just instantiated; the sites and pads fill them as they arrive.
  structures.clear();
  interactionZones.clear();
  dropZones.clear();
  for (GameObject* o : scene().FindGameObjectsWithTag("DropZone")) dropZones.emplace_back(o);
}

}  // namespace av
