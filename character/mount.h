#pragma once
// A mount the player can buy on a stable's pad: an animal with its own riding speed, some of which
// fly. Until it is bought it waits, small, under its pad; the purchase moves it onto the island at
// full size (InteractionZone). Once ridden it is the player's mount: it walks after the player over
// the navigation surface, carries the player at its own speed when bumped into, and while ridden its
// contacts do the player's work (pieces, coins, storages, pads, the smelter, the ship). Riding into
// a finished farm or ship, stopping beside a tree or rock, or riding into another bought mount puts
// the player back on foot (or on the other mount).
#include <string>
#include <utility>

#include <nlohmann/json_fwd.hpp>

#include "core/duo_behaviour.h"
#include "core/types.h"
#include "platform/anim/anim.h"
#include "platform/scene/math.h"
#include "platform/scene/registry.h"
#include "platform/scene/weak.h"
#include "platform/time/routine.h"

namespace av {

class Animator;
class CharCollector;
class CharInteractor;
class CharMovement;
class NavMeshAgent;

class Mount : public DuoBehaviour {
 public:
  static constexpr float kArriveDistance = 0.4f;  // close enough to the follow destination to stand
  static constexpr float kStandingSpeed = 0.05f;  // an agent this slow has got as near as it can

  float followDist = 4;       // horizontal distance beyond which the mount walks after the player
  int uid = 0;                // kept in the progress store; the pad that sells it has the same uid
  std::string name;           // shown to the player
  float speed = 6;            // riding speed and walking speed of its navigation agent
  bool canFly = false;        // a flying mount holds its height while ridden
  Weak<GameObject> player;    // the object tagged "Player", found when the mount starts
  Weak<GameObject> activeCollisionObject;
  Weak<GameObject> activeTriggerObject;
  Weak<CharCollector> collector;
  Weak<CharInteractor> interactor;
  Weak<CharMovement> movement;
  Weak<NavMeshAgent> agent;
  Weak<Animator> animator;    // the mount's own, with the bool "Running"
  Vec3 nextPosition{0, 0, 0};  // the current follow destination
  std::pair<Weak<GameObject>, ResourceType> activeCraftResource{Weak<GameObject>(), ResourceType::Gold};
  bool isActivePlayerMount = false;  // the one that follows and is ridden
  bool canDetectCollisions = true;   // off for a short while after each mounting and dismounting
  // Authoring keys; the mount's own name is written "mountName", apart from its object's name.
  template <class L>
  static void Fields(L& f) {
    f("followDist", &Mount::followDist);
    f("uid", &Mount::uid);
    f("mountName", &Mount::name);
    f("speed", &Mount::speed);
    f("canFly", &Mount::canFly);
  }

  void Start() override;
  void Update() override;
  void OnTriggerEnter(Collider& other) override;
  void OnTriggerExit(Collider& other) override;
  void OnCollisionEnter(const Collision& c) override;
  void OnCollisionExit(const Collision& c) override;

  // The player climbed on: every other mount stands still and stops being the player's.
  void Mounted();
  // The player got off: contacts rest a moment, the tree or rock it stood in is forgotten.
  void Dismounted();
  void UpdateAnimation(bool isRunning);

  // The player rides this mount now.
  bool IsRidden() const;

 private:
  friend struct MountAccess;  // tests
  void FollowPlayer();
  void StopAgent();
  void ResumeAgent();
  // Contacts rest for the remount cool-down, then come back (if the mount is still there).
  void PauseContacts();
  Routine ChangeMountTo(Weak<GameObject> mountObject);
};

// The hooves of a mount's model: each stride's events play a hoof sound and leave a footprint.
// Sits on the model, beside its Animator.
class MountEventController : public DuoBehaviour, public AnimationEventListener {
 public:
  static constexpr double kFootprintLifetime = 3.0;
  Weak<GameObject> fBR;  // back-right hoof
  Weak<GameObject> fBL;  // back-left
  Weak<GameObject> fFR;  // front-right
  Weak<GameObject> fFL;  // front-left
  AV_FIELDS(MountEventController, fBR, fBL, fFR, fFL)

  void OnAnimationEvent(const AnimationEvent& e) override;
  // 1 front-left, 2 front-right, 3 back-left, 4 back-right.
  void HorseRun(const AnimationEvent& e);
};

// Adds "mounts" (every bought mount still on the island: uid, name, position, ridden, following,
// canFly, running, canDetectCollisions, distanceToPlayer).
void DumpMounts(Scene& scene, nlohmann::json& out);

}  // namespace av
