#pragma once
// The island's building sites and purchase pads, the storage drop zones, and the purchase lists
// that outlive islands.
#include <vector>

#include "core/duo_behaviour.h"
#include "core/item_save_status.h"
#include "platform/scene/registry.h"
#include "platform/scene/weak.h"

namespace av {

class StructureController;
class InteractionZone;
class Mount;

class WorldManager : public DuoBehaviour {
 public:
  static constexpr bool START_MAP_FULL = false;
  static constexpr bool START_INTERACTIONS_FULL = false;
  static constexpr int START_UPGRADES_FROM_LEVEL = -1;
  static constexpr int DECAY_TIME = 60;

  std::vector<StructureController*> structures;     // sites of the current island, in search order
  std::vector<InteractionZone*> interactionZones;   // pads of the current island, in search order
  std::vector<Weak<GameObject>> dropZones;
  std::vector<Mount*> mounts;                       // bought or restored since the game started
  std::vector<ItemSaveStatus> items;                // likewise
  std::vector<int> miscInteractions;                // worker pad uids, likewise

  void Awake() override;

  // Collects and restores the island's sites and pads after the island is instantiated.
  void LoadWorld();
};

}  // namespace av
