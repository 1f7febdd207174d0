#include "core/world_manager.h"

#include <algorithm>

#include "character/char_collector.h"
#include "construction/structure_controller.h"
#include "core/game_play_manager.h"
#include "core/level_manager.h"
#include "core/player_preferences.h"
#include "core/purchase_pad.h"

namespace av {

namespace {

// `stored` followed by every entry of `list` it does not hold yet, each once.
template <class T>
std::vector<T> KeepingStored(std::vector<T> stored, const std::vector<T>& list) {
  for (const T& e : list)
    if (std::find(stored.begin(), stored.end(), e) == stored.end()) stored.push_back(e);
  return stored;
}

template <class T, class Less>
std::vector<T> Sorted(std::vector<T> v, Less less) {
  std::stable_sort(v.begin(), v.end(), less);
  return v;
}

}  // namespace

void WorldManager::Awake() { RootManager::worldManager = this; }

void WorldManager::LoadWorld() {
  // The restore runs inside the island setup; the references are taken here in case this manager
  // has not started yet.
  LoadManagers();
  Scene& s = scene();
  // A site already restored by an earlier load of the same island is listed again but neither
  // counted nor restored twice.
  std::vector<StructureController*> known;
  for (StructureController* site : structures)
    if (site) known.push_back(site);
  structures.clear();
  interactionZones.clear();
  std::vector<StructureController*> fresh;
  for (GameObject* o : s.FindGameObjectsWithTag("Structure")) {
    StructureController* site = o->GetComponent<StructureController>();
    if (!site) continue;
    structures.emplace_back(site);
    if (std::find(known.begin(), known.end(), site) == known.end()) fresh.push_back(site);
  }
  for (GameObject* o : s.FindGameObjectsWithTag("InteractionZone"))
    if (PurchasePad* pad = o->GetComponent<PurchasePad>()) interactionZones.emplace_back(pad);
  LoadStructures(fresh);
  LoadInteractionZones();
}

void WorldManager::LoadStructures(const std::vector<StructureController*>& sites) {
  // 1. Requirements from the blocks.
  for (StructureController* site : sites) {
    for (Transform* block : site->transform().children()) {
      if (block->gameObject().CompareTag("BuildingWood"))
        ++site->requiredWood;
      else if (block->gameObject().CompareTag("BuildingStone"))
        ++site->requiredStone;
    }
    site->UpdateTexts();
  }
  // 2. The saved entries by uid.
  const std::vector<StructureStatus> saved =
      Sorted(PlayerPreferences::GetSavedStructures(),
             [](const StructureStatus& a, const StructureStatus& b) { return a.uid < b.uid; });
  const int furthest = PlayerPreferences::GetLevel();
  const int playing = levelManager ? levelManager->currentLevel() : furthest;
  if (playing < furthest) {
    // 3. An island left behind earlier stands finished, whatever the save holds.
    for (StructureController* site : sites) site->CompleteBuilding(true);
  } else {
    // 4. Every entry to every site of its type and uid.
    for (const StructureStatus& entry : saved) {
      for (StructureController* site : sites) {
        if (site->type != entry.type || site->uid != entry.uid) continue;
        if (site->isCompleted) continue;  // completed for good: a later entry cannot undo it
        if (entry.isCompleted) {
          site->CompleteBuilding(true);
          continue;
        }
        // A count beyond the requirement (the site needs fewer blocks than when it was saved) is
        // everything the site needs; a site that got everything stands finished.
        site->curWood = std::clamp(entry.curWood, 0, std::max(site->requiredWood, 0));
        site->curStone = std::clamp(entry.curStone, 0, std::max(site->requiredStone, 0));
        site->UpdateTexts();
        if (site->IsCompleted()) site->CompleteBuilding(true);
      }
    }
  }
  // 5. What is unfinished stays hidden: the blocks not paid for and everything the building unlocks.
  for (StructureController* site : sites) {
    if (site->IsCompleted()) continue;
    const std::vector<Transform*> blocks = site->transform().children();
    for (Transform* block : blocks) {
      site->constructionObjects.emplace_back(&block->gameObject());
      block->gameObject().SetActive(false);
    }
    site->UpdateInitialBlocks();
    for (const Weak<GameObject>& o : site->enableOnFinish)
      if (GameObject* g = o.get()) g->SetActive(false);
  }
}

void WorldManager::LoadInteractionZones() {
  LoadMountZones();
  LoadItemZones();
  LoadMiscZones();
  LoadUpgradeZones();
  dropZones.clear();
  for (GameObject* o : scene().FindGameObjectsWithTag("DropZone")) dropZones.emplace_back(o);
}

namespace {

// Restores every saved uid (ascending) on every active pad of that uid, pads in list order.
void RestorePurchases(const std::vector<Listed<PurchasePad>>& pads, std::vector<int> uids) {
  std::stable_sort(uids.begin(), uids.end());
  // A restored pad may change the scene (a mount leaves its pad, a worker is created): the list is
  // walked as it was when the restore began.
  const std::vector<Listed<PurchasePad>> list = pads;
  for (const Listed<PurchasePad>& entry : list) {
    for (int uid : uids) {
      PurchasePad* pad = entry.get();
      if (!pad) break;
      if (uid == pad->PadUid() && pad->gameObject().activeInHierarchy()) pad->CompletePurchase(true);
    }
  }
}

}  // namespace

void WorldManager::LoadMountZones() { RestorePurchases(interactionZones, PlayerPreferences::GetSavedMountUIDs()); }

void WorldManager::LoadItemZones() {
  std::vector<int> uids;
  for (const ItemSaveStatus& item : PlayerPreferences::GetSavedItemUIDs()) uids.push_back(item.uid);
  RestorePurchases(interactionZones, std::move(uids));
}

void WorldManager::LoadMiscZones() { RestorePurchases(interactionZones, PlayerPreferences::GetSavedMiscInteractions()); }

int WorldManager::UpgradeLevelFor(InteractionType type) const {
  const CharCollector* c = gameplayManager ? gameplayManager->collector.get() : nullptr;
  const SaveStatus fallback = gameplayManager ? gameplayManager->upgradeLevels : PlayerPreferences::GetSavedGameStatus();
  switch (type) {
    case InteractionType::Upgrade_Carry: return c ? c->carryLevel : fallback.carryLevel;
    case InteractionType::Upgrade_Storage: return c ? c->storageLevel : fallback.storageLevel;
    case InteractionType::Upgrade_Pickaxe: return c ? c->pickaxeLevel : fallback.pickaxeLevel;
    case InteractionType::Upgrade_Axe: return c ? c->axeLevel : fallback.axeLevel;
    default: return 0;
  }
}

void WorldManager::LoadUpgradeZones() {
  const std::vector<Listed<PurchasePad>> list = interactionZones;
  for (const Listed<PurchasePad>& entry : list) {
    PurchasePad* pad = entry.get();
    if (!pad || !pad->gameObject().activeInHierarchy()) continue;
    switch (const InteractionType t = pad->PadType()) {
      case InteractionType::Upgrade_Carry:
      case InteractionType::Upgrade_Storage:
      case InteractionType::Upgrade_Pickaxe:
      case InteractionType::Upgrade_Axe:
        pad->UpdateUpgradeLevel(UpgradeLevelFor(t), true);
        break;
      default:
        break;
    }
  }
}

void WorldManager::SaveStructures() {
  for (const Listed<StructureController>& site : structures)
    if (site.expired()) return;  // the island is gone; its saved state stays as it was
  PlayerPreferences::SaveStructures(structures);
}

void WorldManager::SaveMounts() {
  std::vector<int> uids;
  for (const BoughtMount& m : mounts) uids.push_back(m.uid);
  PlayerPreferences::SaveMounts(KeepingStored(PlayerPreferences::GetSavedMountUIDs(), uids));
}

void WorldManager::SaveItems() { PlayerPreferences::SaveItems(KeepingStored(PlayerPreferences::GetSavedItemUIDs(), items)); }

void WorldManager::SaveMiscInteractions() {
  PlayerPreferences::SaveMiscInteractions(KeepingStored(PlayerPreferences::GetSavedMiscInteractions(), miscInteractions));
}

int WorldManager::GetActiveStorage() const {
  int n = 0;
  for (const Weak<GameObject>& z : dropZones)
    if (GameObject* g = z.get()) n += g->transform().childCount();
  return n;
}

}  // namespace av
