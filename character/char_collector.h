#pragma once
// The gathering and carrying part of a working character (the player and every worker bot): starts
// and stops the chopping and mining of the tree or rock the character stands next to, stacks the
// pieces a hit yields on the character's back in columns, picks up lying pieces, hands the load to a
// storage area, owns the coins and upgrade levels, and runs the flights of its moving pieces.
#include <functional>
#include <utility>

#include <nlohmann/json_fwd.hpp>

#include "character/craft_resource.h"
#include "core/duo_behaviour.h"
#include "core/types.h"
#include "platform/render/components.h"
#include "platform/scene/math.h"
#include "platform/scene/registry.h"
#include "platform/scene/weak.h"

namespace av {

class AnimationEventController;
class BagController;
class CharAnimator;
class CharEquipments;
class CharMovement;
class CharCollector;
class Worker;

// The calls a collector makes into the island's sources and storages. Those components register
// their side here when their folder registers its components; an unset link means the island has
// no such component, and the call does nothing.
struct CollectorLinks {
  // TreeController.BindToTree(collector) / StoneController.BindToStone(collector) on the source.
  static inline std::function<void(GameObject& source, CharCollector&)> bindToTree;
  static inline std::function<void(GameObject& source, CharCollector&)> bindToStone;
  // DropZoneController.DropResources(resources, collector) of the volume; takes pieces out of the list.
  static inline std::function<void(GameObject& dropZone, CraftResourceList& resources, CharCollector&)> dropResources;
  // DropZoneController.ResourceTaken(piece) of the storage object a stored piece lies in.
  static inline std::function<void(GameObject& storage, CraftResource&)> storageResourceTaken;
  // MineCartController.ResourceTaken(piece) of the cart that produced a piece.
  static inline std::function<void(Transform& cart, CraftResource&)> mineCartResourceTaken;
  // SmelterController.CoinTaken(coin) of the smelter a coin belongs to; false when it belongs to none.
  static inline std::function<bool(GameObject& coin)> smelterCoinTaken;
  // StructureController.UpdateCraftingStatus() of the site a building flight landed on.
  static inline std::function<void(GameObject& structure)> updateCraftingStatus;
  // Marks the Pickaxe component of the pickaxe item as mining or not.
  static inline std::function<void(GameObject& pickaxeItem, bool mining)> setPickaxeMining;
  // The tree or rock held by the contacts of the mount the character rides (object, kind), or an
  // empty object when it rides none or the mount holds none.
  static inline std::function<std::pair<GameObject*, ResourceType>(CharMovement&)> mountCraftResource;
  // CharMovement.Dismount(none).
  static inline std::function<void(CharMovement&)> dismount;
};

class CharCollector : public DuoBehaviour {
 public:
  static constexpr float MAX_GATHER_DISTANCE = 2.0f;
  static constexpr int kBagFullTag = 17;
  static constexpr int kPickaxeArmTag = 33;
  static constexpr float kBagFullShowTime = 2.0f;
  static constexpr float kFaceDelay = 0.25f;
  static constexpr float kPickaxeArmDelay = 0.25f;
  static constexpr float kLaunchInterval = 0.1f;
  static constexpr double kBonusChance = 0.03;
  // The one-time gift: 50% more gathering speed for a minute, as its offer says.
  static constexpr float kEnhanceFactor = 1.5f;
  static constexpr float kEnhanceDuration = 60.0f;

  // Tuning shared by every collector.
  static inline int baseMaxCarry = 60;
  static inline int extraCarryByLevel = 4;
  static inline int baseStorage = 100;
  static inline int extraStorageByLevel = 10;
  static inline float baseGatherSpeed = 1.15f;
  static inline float extraSpeedByAxeLevel = 0.04f;
  static inline float extraSpeedByPickaxeLevel = 0.04f;
  // The gift's speed-up: running while boostEndsAt >= 0 (game time it ends); the speed it replaced.
  static inline double boostEndsAt = -1;
  static inline float unboostedGatherSpeed = 1.15f;
  static bool speedUpRunning() { return boostEndsAt >= 0; }

  Vec2 collectAmountRange{2, 6};
  Weak<GameObject> activeCollisionObject;
  Weak<GameObject> activeTriggerObject;
  Weak<CharAnimator> animator;
  Weak<CharMovement> movement;
  Weak<CharEquipments> equipments;
  Weak<Worker> worker;  // the worker bot this collector belongs to (none for the player)
  Weak<AnimationEventController> eventSender;
  Weak<GameObject> backpack;
  float resourceMoveSpeed = 1.5f;
  float resourceMoveArcHeight = 1.5f;
  int maxCarryPerColumn = 16;
  CraftResourceList resources;
  CraftResourceList movingResources;
  std::pair<Weak<GameObject>, ResourceType> activeCraftResource{Weak<GameObject>(), ResourceType::Gold};
  Weak<BagController> bagFullController;
  int coin = 0;
  bool isPlayer = false;
  int carryLevel = 1;
  int storageLevel = 1;
  int axeLevel = 1;
  int pickaxeLevel = 1;
  bool isMoving = false;
  AV_FIELDS(CharCollector, isPlayer)

  int maxCarry() const { return isPlayer ? baseMaxCarry + carryLevel * extraCarryByLevel : baseMaxCarry; }
  int maxStorage() const { return baseStorage + storageLevel * extraStorageByLevel; }

  void Start() override;
  void Update() override;
  void OnTriggerEnter(Collider& other) override;
  void OnTriggerExit(Collider& other) override;
  void OnCollisionEnter(const Collision& collision) override;
  void OnCollisionExit(const Collision& collision) override;

  void StartGathering(GameObject& source, ResourceType type);
  // Stops the work; with a source named, only when it is the one being worked.
  void StopGathering(GameObject* gatherSource);
  void SetMoving(bool walking);
  void AddResource(GameObject& creatorObject, ResourceType type);
  void CollectResource(CraftResource& piece);
  // Takes a lying piece: onto the back as it is, or, when it only stands for a real piece (a pickup
  // with `realResourcePrefab`), swapped for a fresh real one while the back has room.
  void PickUp(CraftResource& piece);
  void DropResources(GameObject& dropZone);
  void GainCoin(GameObject& coinObject);
  void OrganiseBackpack();
  void EnhancePlayer();
  void ShowBagFullInfo();
  void UpdateAllResourcesUI();

  int ResourceCountOf(ResourceType type) const;
  bool IsBackpackEmpty() const;
  bool IsBackpackFull() const;
  // The piece's slot offset on the back.
  Vec3 SlotOffset(int slot) const;
  // The object being worked, or nullptr.
  GameObject* GatherSource() const;

 private:
  void UpdateResourceUI(ResourceType type);
  void TakeCharacterParts();
  void FaceAfterDelay(GameObject& source);
  void PruneResources();
};

// The bag-full marker: follows the player and blinks between two colours while shown.
class BagController : public DuoBehaviour {
 public:
  static constexpr const char* kTweenId = "BagFullBlink";
  Weak<GameObject> player;
  Weak<MeshRenderer> color;
  Color col1{1, 0.28f, 0.28f, 1};
  Color col2{1, 1, 1, 1};
  AV_FIELDS(BagController, color, col1, col2)

  static Vec3 Offset() { return Vec3(0.075f, 0.5f, -1.0f); }

  void Start() override;
  void Update() override;
  void SetActive(bool active);
};

// Adds "coins", "backpack" (carried pieces per kind by name), "maxCarry", "gathering" ({"source",
// "animation", "speed"}) and "upgrades" ({"carryLevel", "storageLevel", "pickaxeLevel", "axeLevel",
// "maxCarry", "maxStorage", "gatherSpeed" (the base every gathering speed starts from), "axeSpeed",
// "pickaxeSpeed", "speedUp" (the gift's speed-up is running)}) of the player's collector; nothing
// without one.
void DumpCollector(Scene& scene, nlohmann::json& out);
void DumpPiecesOnGround(Scene& scene, nlohmann::json& out);

}  // namespace av
