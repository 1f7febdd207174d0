#pragma once
// The island's building sites and purchase pads, the storage drop zones, and the purchase lists
// that outlive islands.
//
// LoadWorld (once per island, right after it is instantiated) collects the active sites
// ("Structure") and pads ("InteractionZone"), works out each site's requirements from its blocks,
// brings sites and pads into their saved state, hides what unfinished sites have not unlocked yet
// and collects the drop zones ("DropZone"). During play the Save* operations write the site states
// and purchase lists through PlayerPreferences.
#include <vector>

#include "core/duo_behaviour.h"
#include "core/item_save_status.h"
#include "core/types.h"
#include "platform/scene/registry.h"
#include "platform/scene/weak.h"
#include "platform/time/life.h"

namespace av {

class StructureController;
class PurchasePad;
class Mount;

// An entry of the world's lists: the component while it exists, null from the moment it is
// destroyed (the island goes with EndSession, the lists stay until the next LoadWorld). Reads as a
// plain pointer: `for (StructureController* s : worldManager->structures) if (s) ...`.
template <class T>
class Listed {
 public:
  Listed() = default;
  Listed(std::nullptr_t) {}
  template <class U>
  Listed(U* p) : ptr_(p), life_(p ? p->life() : Life{}) {}

  T* get() const { return IsAlive(life_) ? ptr_ : nullptr; }
  operator T*() const { return get(); }
  T* operator->() const { return get(); }
  // Set once and destroyed since.
  bool expired() const { return life_ && !life_->alive; }

 private:
  T* ptr_ = nullptr;
  Life life_;
};

// A bought mount: the mount while it exists, and its uid, which stays when the island (and the
// mount with it) is gone. Any component with a public int `uid` converts: `mounts.push_back(mount)`.
struct BoughtMount : Listed<Mount> {
  int uid = 0;
  template <class U>
  BoughtMount(U* m) : Listed<Mount>(m), uid(m ? m->uid : 0) {}
  // A bought mount known by its uid alone (no mount object to follow).
  explicit BoughtMount(int mountUid) : uid(mountUid) {}
};

class WorldManager : public DuoBehaviour {
 public:
  static constexpr bool START_MAP_FULL = false;
  static constexpr bool START_INTERACTIONS_FULL = false;
  static constexpr int START_UPGRADES_FROM_LEVEL = -1;
  static constexpr int DECAY_TIME = 60;

  std::vector<Listed<StructureController>> structures;  // sites of the current island, in search order
  std::vector<Listed<PurchasePad>> interactionZones;    // pads of the current island, in search order
  std::vector<Weak<GameObject>> dropZones;              // storage drop zones found at the restore
  std::vector<BoughtMount> mounts;                      // bought or restored since the game started
  std::vector<ItemSaveStatus> items;                    // likewise
  std::vector<int> miscInteractions;                    // worker pad uids, likewise

  void Awake() override;

  // Collects and restores the island's sites and pads after the island is instantiated.
  void LoadWorld();
  // Restores the pads from the saved purchases and upgrade levels, then collects the drop zones.
  void LoadInteractionZones();
  // Each restores the saved purchases of one kind on the active pads whose uid was saved (the pad
  // decides whether it sells that kind). Also called when a site that unlocks pads is finished.
  void LoadMountZones();
  void LoadItemZones();
  void LoadMiscZones();
  // Sets every active upgrade pad to the player's level of its upgrade.
  void LoadUpgradeZones();

  // Stores the state of every site of the island ("structures"). Once the island's sites are gone
  // (the session ended) there is nothing to store and the saved state is kept as it is.
  void SaveStructures();
  // Store the purchase lists ("mounts", "items", "misc_completed_interactions"). What the store
  // already holds is kept (purchases of islands not loaded in this run), followed by the list's
  // entries it does not hold yet, each entry once.
  void SaveMounts();
  void SaveItems();
  void SaveMiscInteractions();

  // The number of pieces lying in all drop zones (their direct children); 0 without drop zones.
  int GetActiveStorage() const;

 private:
  void LoadStructures(const std::vector<StructureController*>& fresh);
  // The player's collector levels, or the levels read at setup when there is no collector.
  int UpgradeLevelFor(InteractionType type) const;
};

}  // namespace av
