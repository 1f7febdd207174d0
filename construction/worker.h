#pragma once
// A worker bot bought on a worker pad: it walks the island's navigation surface by itself, chops
// trees and mines rocks with its own collector (one piece a hit, 60 on its back), carries the load
// to the nearest storage area it can reach, unloads and goes back to work. While the storage areas
// together hold more than the storage limit it walks back to where it was created and waits.
//
// The frame step decides (DecideState) and acts (ActRegardingState); the physics step moves
// (Move). The collector starts and stops the gathering from its trigger contacts and tells the
// worker through `activeResource`; the animation events turn the worker to face what it hits.
//
// Beyond the plain rules, a worker never waits on something it cannot do: sources and storages it
// has no path to are passed over, a walk that makes no headway for a few seconds gives its goal up
// for a while, a worker that reached its source without its contact starting the work starts it
// itself, and a worker with no storage it can reach waits at its rest point instead of walking off.
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/duo_behaviour.h"
#include "platform/scene/math.h"
#include "platform/scene/registry.h"
#include "platform/scene/weak.h"

namespace av {

class CharAnimator;
class CharCollector;
class NavMeshAgent;
class Rigidbody;

enum class WorkerState { GoingResource = 0, GatheringResource = 1, GoingDropZone = 2, DeliveringResource = 3 };

}  // namespace av

AV_ENUM_NAMES(av::WorkerState, {"GoingResource", 0}, {"GatheringResource", 1}, {"GoingDropZone", 2},
              {"DeliveringResource", 3});

namespace av {

class Worker : public DuoBehaviour {
 public:
  // Within this horizontal distance of its chosen source without gathering, a worker is stuck there.
  static constexpr float GATHER_SAFETY_CHECK_DISTANCE = 1.0f;
  static constexpr float kActivateDelay = 1.5f;   // it dances this long after it is created
  static constexpr float kRestRadius = 2.0f;      // it stands idle this close to its rest point
  static constexpr float kDropZoneReach = 0.2f;   // this close to a storage's point it unloads
  static constexpr float kArrivedDistance = 0.15f;  // a walk to a point ends this close to it
  // A walk that gets less than kStallDistance further in kStallTime seconds has stalled; its goal
  // is passed over for kSkipTime seconds.
  static constexpr float kStallDistance = 0.3f;
  static constexpr double kStallTime = 4.0;
  static constexpr double kSkipTime = 20.0;
  static constexpr double kReachCacheTime = 5.0;  // a path check holds this long
  static constexpr float kSourceReach = 1.0f;     // a path to a source must end this close to it
  static constexpr float kZoneReach = 0.6f;       // ... and to a storage's point
  static constexpr double kRecollectTime = 2.0;   // with no storage to go to, it looks again this often

  // The point height above which `activeMovePoint` means "nowhere".
  static constexpr float kNoPointHeight = 10.0f;
  static Vec3 NoPoint() { return Vec3(0, 100, 0); }
  static bool HasPoint(const Vec3& p) { return p.y < kNoPointHeight; }

  float moveSpeed = 2.5f;
  float gravity = 0.5f;  // kept for the authoring tool; the navigation surface holds the bot's height
  Weak<CharCollector> collector;
  Weak<CharAnimator> animator;
  Weak<Rigidbody> rigidbody;
  Weak<NavMeshAgent> agent;
  Weak<GameObject> activeResource;  // the tree or rock being worked (set by the collector)
  Vec3 spawnPoint{0, 0, 0};
  float rotation = 0;
  Weak<GameObject> targetResource;  // the chosen spawn point ("Respawner")
  Vec3 activeMovePoint = NoPoint();
  WorkerState state = WorkerState::GoingResource;
  std::vector<Weak<GameObject>> resourceObjects;
  std::vector<Weak<GameObject>> dropZones;
  bool isActive = false;
  Weak<GameObject> lastDropZone;
  // What it did so far: pieces its hits made or it picked up (not from storage), pieces it handed
  // to storage.
  int gathered = 0;
  int delivered = 0;
  AV_FIELDS(Worker, moveSpeed, gravity)

  void Start() override;
  void Update() override;
  void FixedUpdate() override;
  void OnTriggerEnter(Collider& other) override;
  void OnTriggerExit(Collider& other) override;

  bool ShouldStopWorking() const;
  void DecideState();
  void ActRegardingState();
  void Move();
  void StopBot();
  void ResumeBot();
  void LookForNextResource();
  // A spawn point whose tree or rock stands and has hits left.
  static bool IsResourceAlive(GameObject* respawner);
  // The closest storage point it can reach; `found` false when there is none (the zero vector then).
  Vec3 GetClosestDropZonePoint(bool* found = nullptr);
  bool IsOnDropZone();
  // Resting: storage is over the limit, or there is no storage it can reach with a load to unload.
  bool IsResting() const;
  // Walking now (the last physics step's decision).
  bool walking() const { return walking_; }

 private:
  struct ReachEntry {
    Weak<GameObject> object;
    double checkedAt = 0;
    bool reachable = true;
    double skipUntil = -1;  // passed over until then (its walk stalled)
  };
  ReachEntry& EntryFor(GameObject& o);
  bool CanReach(GameObject& o, const Vec3& point, float within);
  bool Skipped(GameObject& o);
  void Skip(GameObject* o);
  void CollectTargets();
  int StorageCount() const;
  bool StorageFull() const;
  void SetDestination(const Vec3& p);
  void WatchForStall(bool walking);

  std::vector<ReachEntry> reach_;
  std::vector<Weak<GameObject>> insideZones_;  // storage volumes the bot stands in
  Weak<GameObject> walkGoal_;                   // what the current walk heads for (source or storage)
  Vec3 lastDestination_ = NoPoint();
  double lastCollect_ = -1e9;
  Vec3 stallAnchor_{0, 0, 0};
  double stallSince_ = -1;
  bool noReachableStorage_ = false;
  bool walking_ = false;
};

// Makes a bot a worker resting at `spawnPoint` (moved onto the walkable ground nearest it): the
// Worker component, linked from the bot's collector and animation events, its agent switched on.
Worker& AttachWorker(GameObject& bot, Vec3 spawnPoint);

// Adds "workers": per worker {"state", "position", "carrying", "target", "active", "delivered",
// "gathered", "resting"}.
void DumpWorkers(Scene& scene, nlohmann::json& out);

}  // namespace av
