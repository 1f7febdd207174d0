#pragma once
// A storage area's drop zone: a character whose volume touches the zone's trigger (tag "DropZone")
// hands it its whole back (CharCollector.DropResources). The zone takes every piece that is not in
// flight, lays the pieces out in three lanes by kind (wood, stone, everything else) as rows of 15
// that grow upwards, and flies them there one after another. Stored pieces stay pickable: a
// character walking into one takes it back, and the zone forgets it (ResourceTaken).
//
// Layout: the component sits on the object of the zone's trigger volume, whose direct children are
// the stored pieces and nothing else (the world counts them as the storage's contents). Slots, in
// the zone's local space, of the piece at index i of its lane: x = 1.5 + (i mod 15) × 0.15,
// y = 0.12 + (i div 15) × 0.15, z = −0.8 wood, 0 stone, 0.8 the other kinds.
#include <nlohmann/json_fwd.hpp>

#include "character/craft_resource.h"
#include "core/duo_behaviour.h"
#include "core/types.h"
#include "platform/scene/math.h"
#include "platform/scene/registry.h"

namespace av {

class CharCollector;

class DropZoneController : public DuoBehaviour {
 public:
  static constexpr float kRelayoutTime = 0.3f;
  static constexpr float kLaunchInterval = 0.01f;

  int maxItemPerRow = 15;
  CraftResourceList woods;
  CraftResourceList stones;
  CraftResourceList sellables;
  AV_FIELDS(DropZoneController, maxItemPerRow)

  // Takes every piece of `resources` that is not in flight out of the list and stores it; the
  // player's drop asks for an interstitial.
  void DropResources(CraftResourceList& resources, CharCollector& collector);
  // A character picked `resource` up from this zone.
  void ResourceTaken(CraftResource& resource);

  // The local slot of index `index` in the lane of `type`.
  Vec3 SlotOf(ResourceType type, int index) const;
  // The lane a kind of piece goes to.
  CraftResourceList& LaneOf(ResourceType type);
  // Live pieces of a lane.
  static int LiveCount(const CraftResourceList& lane);

 private:
  void OrganiseDropZone();
  void OrganiseResources(CraftResourceList& list);
};

// Adds "dropZones": per active zone, its volume's world position and the live pieces of each lane.
void DumpDropZones(Scene& scene, nlohmann::json& out);

}  // namespace av
