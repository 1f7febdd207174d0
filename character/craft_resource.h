#pragma once
// A resource piece (wood, stone, gold, crops) and the flight that carries it to a back, a building, a
// storage slot or the market.
//
// A piece flies while it sits in a collector's list of moving pieces: the launcher prepares it
// (PrepareToMove / PrepareMoveToBuilding, or one of the Launch helpers below, which also append it) and
// the collector advances the whole list once per frame with MoveCollectedParts. The flight is an arc
// of fixed duration (1 / resourceMoveSpeed seconds) ending on the frame after the progress reaches 1.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/duo_behaviour.h"
#include "core/types.h"
#include "platform/assets/template.h"
#include "platform/scene/math.h"
#include "platform/scene/registry.h"
#include "platform/scene/weak.h"

namespace av {

class Collider;

class CraftResource : public DuoBehaviour {
 public:
  ResourceType type = ResourceType::Gold;
  AssetRef<Template> realResourcePrefab;  // set on a stand-alone pickup: replaced by a fresh piece
  bool canBotCollect = false;             // workers may pick it up from the ground
  bool isMoving = false;                  // in flight or waiting for one: neither pickable nor handed over
  ResourcePlace place = ResourcePlace::Ground;
  bool moveBySide = false;                // the arc also swings out along +x
  bool destroyOnDestination = false;
  float movingProgress = 0;               // 0 to 1
  Vec3 posOffset{0, 0, 0};                // target point in the target's local space
  Weak<Transform> targetTransform;
  bool isMovingToBuilding = false;
  bool isTransformParent = false;         // attached to the target at launch: flies in its local space
  Vec3 localPos{0, 0, 0};                 // building flight: final local position
  std::optional<Vec3> localScale;         // final local scale (interpolated when present)
  std::optional<Quat> localRotation;      // final local rotation (interpolated when present)
  Vec3 moveStartPos{0, 0, 0};
  Vec3 moveStartScale{0, 0, 0};
  Quat moveStartRotation{0, 0, 0, 0};
  Weak<GameObject> constructionObject;    // building flight: the block that grows while the piece flies
  Weak<Transform> ownerTransform;         // the mine cart that produced the piece
  Vec3 constructionScale{0, 0, 0};        // final local scale of constructionObject
  Weak<Collider> pickupVolume;             // the piece's own collider, if its template has one
  // Authoring and dump fields (the launch rotation is flight state only). A template's component
  // entry spends the key "type" on the component's kind, so the piece's kind is written
  // "resourceType" there.
  template <class L>
  static void Fields(L& f) {
    f("resourceType", &CraftResource::type);
    f("realResourcePrefab", &CraftResource::realResourcePrefab);
    f("canBotCollect", &CraftResource::canBotCollect);
    f("isMoving", &CraftResource::isMoving);
    f("place", &CraftResource::place);
    f("moveBySide", &CraftResource::moveBySide);
    f("destroyOnDestination", &CraftResource::destroyOnDestination);
    f("movingProgress", &CraftResource::movingProgress);
    f("posOffset", &CraftResource::posOffset);
    f("targetTransform", &CraftResource::targetTransform);
    f("isMovingToBuilding", &CraftResource::isMovingToBuilding);
    f("isTransformParent", &CraftResource::isTransformParent);
    f("localPos", &CraftResource::localPos);
    f("moveStartPos", &CraftResource::moveStartPos);
    f("moveStartScale", &CraftResource::moveStartScale);
    f("constructionObject", &CraftResource::constructionObject);
    f("ownerTransform", &CraftResource::ownerTransform);
    f("constructionScale", &CraftResource::constructionScale);
  }

  // False while moving; otherwise true on the ground, in storage or in the mine's output.
  bool IsPickable() const;

  // A piece's own collider is its pick-up volume: it is switched on only while the piece can be
  // picked up, so that pieces on a back or built into a structure never touch anything.
  void Awake() override;
  void LateUpdate() override;

  // An ordinary flight towards `parent`. With changeTransformDirectly the piece is attached to
  // `parent` at once (keeping its world pose) and flies in its local space. localScale and
  // isMovingToBuilding are left as they are.
  void PrepareToMove(Transform& parent, Vec3 posOffset, bool moveBySide, bool changeTransformDirectly,
                     std::optional<Quat> localRotation, bool destroyOnDestination);
  // A building flight: attached to `parent` at once, ending at the given local pose. A construction
  // object (statue block) grows to its current local scale while the piece flies.
  void PrepareMoveToBuilding(Transform& parent, Vec3 localPos, Vec3 localScale, Quat localRotation,
                             GameObject* constructionObject = nullptr);
};

// The pieces a collector has in flight. An entry whose piece is gone reads empty and is dropped.
using CraftResourceList = std::vector<Weak<CraftResource>>;

// What a collector's flight step needs besides its list.
struct FlightContext {
  float resourceMoveSpeed = 1.5f;      // progress per second
  float resourceMoveArcHeight = 1.5f;  // world or local units
  AudioManager* audioManager = nullptr;       // "WoodPlace" / "StonePlace" on a building landing
  const Template* constructionVFX = nullptr;  // the dust puff sometimes left by a building landing
  // The collector's backpack re-layout, after an ordinary (non-building, kept) arrival.
  std::function<void()> organiseBackpack;
  // The structure's completion check on the building flight's target object (UpdateCraftingStatus of
  // its StructureController).
  std::function<void(GameObject& structure)> updateCraftingStatus;
};

// Advances every flight of `movingResources` by `deltaTime` seconds and lands the ones whose progress
// reached 1 on an earlier step; landed or vanished entries leave the list.
void MoveCollectedParts(CraftResourceList& movingResources, float deltaTime, const FlightContext& context);

// The arc height at progress p: 0 at the ends, `height` half way.
float FlightArc(float p, float height);

// Local offset of backpack slot `slot` from the "Backpack" object: columns of `perColumn` pieces
// 0.15 apart, each new column 0.15 behind the previous one.
Vec3 BackpackSlotOffset(int slot, int perColumn = 16);

// The launches other parts of the game start. Each sets the piece's place, prepares the flight and
// appends the piece to `movingResources`.
// To a character's back in `slot`; gathered pieces (`sideArc`) swing out sideways as well.
void LaunchToBackpack(CraftResource& piece, Transform& backpack, int slot, bool sideArc, CraftResourceList& movingResources,
                      int perColumn = 16);
// To the market's buyer: attached at once and destroyed on arrival. The place is left as it is.
void LaunchToMarket(CraftResource& piece, Transform& buyer, CraftResourceList& movingResources);
// To a drop zone's grid slot (local offset), attached at once, ending turned 90 degrees about +y.
void LaunchToStorage(CraftResource& piece, Transform& dropZone, Vec3 slotOffset, CraftResourceList& movingResources);
// Into a structure, taking the pose of `block`. For a statue the block itself grows from nothing to
// its saved scale while the piece shrinks away; the block is shown.
void LaunchToBuilding(CraftResource& piece, Transform& structure, GameObject& block, bool isStatue,
                      CraftResourceList& movingResources);

}  // namespace av
