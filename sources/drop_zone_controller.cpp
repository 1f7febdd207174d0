/*
 * Takes a character's carried pieces into three lanes and flies them to grid slots. DropResources
 * first re-lays the stored pieces, then books each resting piece into its lane at once, while its
 * flight starts later from a staggered callback that hands it to the character's movingResources.
 * A lane's order is therefore its slot order, and its size gives the next free slot. ResourceTaken
 * removes a piece again, and the remaining ones are not re-laid until the next drop.
 */
#include "sources/drop_zone_controller.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "character/char_collector.h"
#include "core/best_ad_manager.h"
#include "platform/tween/tween.h"
#include "sources/goods_common.h"
#include "sources/tree_controller.h"

namespace av {

Vec3 DropZoneController::SlotOf(ResourceType type, int index) const {
  // At least one per row, because a zero would make the modulo and the division below invalid.
  // With 15 per row, index 17 lands in column 2 of row 1: x = 1.8, y = 0.27.
  const int p = std::max(1, maxItemPerRow);
  const float z = type == ResourceType::Wood ? -0.8f : type == ResourceType::Stone ? 0.0f : 0.8f;
  return {1.5f + static_cast<float>(index % p) * 0.15f, 0.12f + static_cast<float>(index / p) * 0.15f, z};
}

CraftResourceList& DropZoneController::LaneOf(ResourceType type) {
  if (type == ResourceType::Wood) return woods;
  if (type == ResourceType::Stone) return stones;
  return sellables;
}

// A lane can hold empty references to pieces that have been destroyed; these are not counted.
int DropZoneController::LiveCount(const CraftResourceList& lane) {
  return static_cast<int>(std::count_if(lane.begin(), lane.end(), [](const Weak<CraftResource>& r) { return r.get(); }));
}

void DropZoneController::OrganiseResources(CraftResourceList& list) {
  GlideToSlots(list, [this](const CraftResource& p, int i) { return SlotOf(p.type, i); }, true, kRelayoutTime);
}

void DropZoneController::OrganiseDropZone() {
  OrganiseResources(woods);
  OrganiseResources(stones);
  OrganiseResources(sellables);
}

void DropZoneController::DropResources(CraftResourceList& resources, CharCollector& collector) {
  OrganiseDropZone();
  int nextWood = static_cast<int>(woods.size());
  int nextStone = static_cast<int>(stones.size());
  int nextOther = static_cast<int>(sellables.size());
  Transform& zone = transform();
  Weak<CharCollector> dropper(&collector);
  int k = 0;
  std::size_t i = 0;
  while (i < resources.size()) {
    CraftResource* piece = resources[i].get();
    if (!piece || piece->isMoving) {
      ++i;
      continue;
    }
    // The index stays put after an erase, since the next piece moves into it.
    resources.erase(resources.begin() + static_cast<std::ptrdiff_t>(i));
    // Marked before the delayed launch, so that the piece counts as in flight from now on.
    piece->isMoving = true;
    piece->place = ResourcePlace::Storage;
    piece->transform().SetParent(&zone, true);
    int& next = piece->type == ResourceType::Wood ? nextWood : piece->type == ResourceType::Stone ? nextStone : nextOther;
    const Vec3 slot = SlotOf(piece->type, next++);
    LaneOf(piece->type).emplace_back(piece);
    Weak<CraftResource> ref(piece);
    Weak<Transform> zoneRef(&zone);
    // The first piece gets no delay, the third 0.02 s. The references are weak because piece, zone
    // or character may be gone by then.
    SourcesCallAfter(*this, kLaunchInterval * static_cast<float>(k++), [ref, zoneRef, dropper, slot] {
      CraftResource* p = ref.get();
      Transform* z = zoneRef.get();
      CharCollector* c = dropper.get();
      if (!p || !z) return;
      p->PrepareToMove(*z, slot, false, true, Euler(0, 90, 0), false);
      if (c) {
        c->movingResources.emplace_back(p);
        return;
      }
      // The character that dropped it is gone and nobody flies it: it takes its slot at once.
      p->transform().setLocalPosition(slot);
      p->transform().setLocalRotation(Euler(0, 90, 0));
      p->isMoving = false;
      p->isTransformParent = false;
    });
  }
  // The player's stop at the storage is a moment for an advert (the policy and the publisher decide
  // whether one shows); a worker's is not.
  if (collector.isPlayer && adManager) adManager->TryShowInterstitial(true);
}

void DropZoneController::ResourceTaken(CraftResource& resource) {
  CraftResourceList& lane = LaneOf(resource.type);
  auto it = std::find_if(lane.begin(), lane.end(), [&](const Weak<CraftResource>& r) { return r.get() == &resource; });
  if (it != lane.end()) lane.erase(it);
}

void DumpDropZones(Scene& scene, nlohmann::json& out) {
  nlohmann::json list = nlohmann::json::array();
  for (DropZoneController* z : scene.FindComponents<DropZoneController>())
    list.push_back({{"position", VolumePosition(z->gameObject())},
                    {"woods", DropZoneController::LiveCount(z->woods)},
                    {"stones", DropZoneController::LiveCount(z->stones)},
                    {"sellables", DropZoneController::LiveCount(z->sellables)},
                    {"children", z->transform().childCount()}});
  out["dropZones"] = std::move(list);
}

}  // namespace av
