#pragma once
// Navigation: a surface baked at run time from the walkable geometry under its object, and agents
// that walk on it.
//
// NavMeshSurface gathers the solid colliders under its object (on the layers it lists, all when the
// list is empty), bakes them into a navigation mesh (BuildNavMesh), leaving out the footprints of
// active NavMeshCarve boxes, and rebuilds it from the current geometry on UpdateNavMesh (a building
// that appeared changes the walkable area). FindPath answers path queries for tools.
//
// NavMeshAgent walks towards its destination with the crowd of the NavSystem (nav_system below):
// speed, acceleration, stopping distance, stop and resume, warp, and switches for whether it drives
// its object's position and rotation. The NavSystem moves agents after the frame's updates.
#include <cstdint>
#include <memory>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "platform/scene/math.h"
#include "platform/scene/registry.h"
#include "platform/scene/scene.h"

namespace av {

struct NavData;
class NavSystem;

class NavMeshSurface : public Component {
 public:
  std::vector<int> layers;  // layers whose colliders are walkable geometry; empty: every layer
  float agentRadius = 0.5f;
  float agentHeight = 2.0f;
  float agentClimb = 0.4f;
  float agentSlope = 45.0f;  // degrees
  float cellSize = 0.2f;
  float cellHeight = 0.1f;
  AV_FIELDS(NavMeshSurface, layers, agentRadius, agentHeight, agentClimb, agentSlope, cellSize, cellHeight)

  NavMeshSurface();
  ~NavMeshSurface() override;

  // Bakes from the geometry under this object now. False (and no data) when nothing walkable was found.
  bool BuildNavMesh();
  // Rebuilds from the current geometry; agents on the surface carry on from where they stand.
  bool UpdateNavMesh() { return BuildNavMesh(); }
  void RemoveData();
  bool hasData() const;  // baked data exists
  std::uint64_t bakeSerial() const { return bakeSerial_; }

  // The corner points from `from` to `to`, both ends included; empty when no path joins them. A `to`
  // off the walkable ground is approached from `from`'s side: the path ends where the straight line
  // from `to` back towards `from` (or, when that side is closed, the line least turned from it) comes
  // onto ground the path can reach; else at the nearest walkable point.
  std::vector<Vec3> FindPath(const Vec3& from, const Vec3& to) const;
  // The nearest point of the mesh within maxDistance (horizontal and vertical) of p.
  bool SamplePosition(const Vec3& p, Vec3& out, float maxDistance) const;

  void OnEnable() override;
  void OnDisable() override;

  NavData* data() const { return data_.get(); }

 private:
  std::unique_ptr<NavData> data_;
  std::uint64_t bakeSerial_ = 0;
};

// A box of ground that the navigation surface leaves out (a purchase pad, a gift): paths and agents
// go around it, while a character steered by hand can still step onto it. Active carves in the
// scene are read at every bake; the box is in the object's local space, its footprint counts.
class NavMeshCarve : public Component {
 public:
  Vec3 center{0, 0, 0};
  Vec3 size{1, 1, 1};
  AV_FIELDS(NavMeshCarve, center, size)
};

class NavMeshAgent : public Component {
 public:
  float speed = 3.5f;
  float angularSpeed = 120.0f;  // degrees per second
  float acceleration = 8.0f;
  float stoppingDistance = 0.0f;
  float radius = 0.5f;
  float height = 2.0f;
  bool updatePosition = true;   // the agent moves its object
  bool updateRotation = true;   // the agent turns its object to face where it walks
  bool updateUpAxis = true;     // turning keeps the object upright; off: only its heading changes
  AV_FIELDS(NavMeshAgent, speed, angularSpeed, acceleration, stoppingDistance, radius, height, updatePosition,
            updateRotation, updateUpAxis)

  ~NavMeshAgent() override;

  // False when the destination is not near the mesh (the agent keeps its previous goal).
  bool SetDestination(const Vec3& target);
  Vec3 destination() const { return destination_; }
  bool hasPath() const { return hasDestination_; }
  void ResetPath();
  bool isStopped() const { return stopped_; }
  void setIsStopped(bool stopped);
  void Stop() { setIsStopped(true); }
  void Resume() { setIsStopped(false); }
  // Moves the agent to the mesh point nearest `position` at once. False when there is none nearby.
  bool Warp(const Vec3& position);
  Vec3 velocity() const { return velocity_; }
  Vec3 nextPosition() const { return position_; }  // where the simulation has it (updatePosition off too)
  float remainingDistance() const;
  bool isOnNavMesh() const { return slot_ >= 0; }

  void OnEnable() override;
  void OnDisable() override;

 private:
  friend class NavSystem;
  NavSystem* system_ = nullptr;
  int slot_ = -1;  // index in the crowd, -1 while not placed
  Vec3 destination_{0, 0, 0};
  Vec3 position_{0, 0, 0};
  Vec3 velocity_{0, 0, 0};
  Vec3 lastWritten_{0, 0, 0};
  bool written_ = false;
  bool hasDestination_ = false;
  bool arrived_ = false;
  bool stopped_ = false;
  bool warpPending_ = false;
  Vec3 warpTo_{0, 0, 0};
};

struct NavCrowd;

// Moves the agents of a scene on the most recently baked surface. Construct after the scene, destroy
// before it; it adds and removes itself.
class NavSystem : public SceneSystem {
 public:
  explicit NavSystem(Scene& scene);
  ~NavSystem() override;
  NavSystem(const NavSystem&) = delete;
  NavSystem& operator=(const NavSystem&) = delete;

  void AfterUpdate(Scene&) override;
  // Advances every agent by `seconds` (long frames are split into short steps).
  void Tick(double seconds);
  NavMeshSurface* activeSurface() const;
  std::vector<Vec3> FindPath(const Vec3& from, const Vec3& to) const;

  // Called by the components.
  void Add(NavMeshSurface& s);
  void Remove(NavMeshSurface& s);
  void Add(NavMeshAgent& a);
  void Remove(NavMeshAgent& a);
  void AgentChanged(NavMeshAgent& a);

 private:
  void Rebuild();
  void Place(NavMeshAgent& a, const Vec3& at);
  void RequestTarget(NavMeshAgent& a);
  Scene* scene_;
  std::vector<NavMeshSurface*> surfaces_;
  std::vector<NavMeshAgent*> agents_;
  std::unique_ptr<NavCrowd> crowd_;
};

// The path on the scene's active surface (see NavSystem::FindPath); empty without one.
std::vector<Vec3> FindNavPath(Scene& scene, const Vec3& from, const Vec3& to);

void RegisterNavComponents(ComponentRegistry& r);
// Adds "agents": for each active agent {"name", "position", "destination", "stopped"}.
void DumpNav(Scene& scene, nlohmann::json& out);

}  // namespace av
