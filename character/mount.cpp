/*
 * Drives a mount through its states: standing, walking after the player, and being ridden. Start
 * caches the player's components and its own agent and animator as weak references, so later code
 * tests each one before use. Update follows the player while the mount is the active one and
 * nobody is riding it. While it is ridden, trigger contacts are passed to the player's collector,
 * movement and interactor, and bumping into another mount starts a change-over. Mounting and
 * dismounting both switch contacts off for a cool-down through canDetectCollisions.
 */
#include "character/mount.h"

#include <cmath>

#include <nlohmann/json.hpp>

#include "character/char_collector.h"
#include "character/char_interactor.h"
#include "character/char_movement.h"
#include "character/craft_resource.h"
#include "construction/structure_controller.h"
#include "core/animation_manager.h"
#include "core/game_play_manager.h"
#include "core/root_manager.h"
#include "core/world_manager.h"
#include "platform/assets/template.h"
#include "platform/nav/nav.h"
#include "platform/physics/physics.h"
#include "services/audio_manager.h"
#include "services/transform_extensions.h"

namespace av {

namespace {

// Height is left out: (0, 9, 0) and (3, 0, 4) count as 5 apart, so a slope between mount and
// player does not add to the follow distance.
float HorizontalDistance(const Vec3& a, const Vec3& b) { return std::hypot(a.x - b.x, a.z - b.z); }

}  // namespace

// ---- start and following

void Mount::Start() {
  LoadManagers();
  animator = gameObject().GetComponentInChildren<Animator>(true);
  if (GameObject* p = scene().FindWithTag("Player")) {
    player = p;
    collector = p->GetComponent<CharCollector>();
    if (!collector) collector = p->GetComponentInChildren<CharCollector>(true);
    interactor = p->GetComponent<CharInteractor>();
    movement = p->GetComponent<CharMovement>();
  }
  agent = GetComponent<NavMeshAgent>();
  if (NavMeshAgent* a = agent.get()) a->speed = speed;
  // Unless the agent is already stopped, this halts it and releases the transform, so the mount
  // keeps its place until FollowPlayer resumes it.
  StopAgent();
}

// Asks the rider instead of keeping a flag here. Both tests are needed: the player must be
// mounted, and on this mount and no other. It is false when no CharMovement was found.
bool Mount::IsRidden() const {
  const CharMovement* m = movement.get();
  return m && m->isMounted && m->activeMount.get() == this;
}

void Mount::Update() {
  const CharMovement* m = movement.get();
  // The ridden mount is steered by the finger; only a mount on its own walks after the player.
  if (m && m->shouldMountFollow && !IsRidden()) FollowPlayer();
}

void Mount::FollowPlayer() {
  GameObject* p = player.get();
  // Mounted sets isActivePlayerMount, and another mount's Mounted clears it, so a mount that was
  // never ridden does not follow.
  if (!p || !isActivePlayerMount) return;
  const Vec3 here = transform().position();
  const Vec3 there = p->transform().position();
  // Inside followDist no new destination is set, so the mount walks on to the last midpoint. With
  // a gap of 10 it heads for a point 5 away; once the gap falls below 4 it finishes the walk and
  // stands.
  if (HorizontalDistance(here, there) < followDist) {
    // At the destination, or as near as the walkable ground lets it come: it stands (a destination
    // it cannot reach would otherwise leave it running on the spot).
    const NavMeshAgent* a = agent.get();
    const bool standing = !a || a->isStopped() || glm::length(a->velocity()) < kStandingSpeed;
    // nextPosition took its y from the player, so the mount's own height is swapped for the
    // player's here and leaves the horizontal gap to decide.
    if (glm::length(Vec3(here.x, there.y, here.z) - nextPosition) < kArriveDistance || standing) UpdateAnimation(false);
    return;
  }
  // Half the gap at a time: the mount keeps a little behind a player who keeps walking.
  nextPosition = Vec3((here.x + there.x) / 2, there.y, (here.z + there.z) / 2);
  UpdateAnimation(true);
  if (NavMeshAgent* a = agent.get()) a->SetDestination(nextPosition);
  // This runs each frame while the player is far, but ResumeAgent returns at once unless the agent
  // is stopped.
  ResumeAgent();
}

void Mount::StopAgent() {
  NavMeshAgent* a = agent.get();
  // An agent that is already stopped is left alone, and its animation flag with it.
  if (!a || a->isStopped()) return;
  a->Stop();
  // With these three off the agent no longer writes to the transform, which the rider's movement
  // can then steer without being pulled back.
  a->updatePosition = false;
  a->updateRotation = false;
  a->updateUpAxis = false;
  UpdateAnimation(false);
}

void Mount::ResumeAgent() {
  NavMeshAgent* a = agent.get();
  if (!a || !a->isStopped()) return;
  // The transform may have travelled far while the agent was halted. The agent must be put there
  // before it regains control, or it would drag the mount back to where it last stopped.
  a->Warp(transform().position());
  a->Resume();
  a->updatePosition = true;
  a->updateRotation = true;
  a->updateUpAxis = true;
}

void Mount::UpdateAnimation(bool isRunning) {
  if (Animator* a = animator.get()) a->SetBool("Running", isRunning);
}

// ---- riding

void Mount::PauseContacts() {
  // ChangeMountTo also reads this flag on the mount it wants to board, so a mount that was just
  // left cannot be boarded that way during its cool-down.
  canDetectCollisions = false;
  if (!animManager) return;
  Weak<Mount> self(this);
  animManager->CallAfter(
      [self] {
        if (Mount* m = self.get()) m->canDetectCollisions = true;
      },
      CharMovement::remountCd);
}

void Mount::Mounted() {
  StopAgent();
  if (worldManager)
    for (BoughtMount& bought : worldManager->mounts)
      if (Mount* other = bought.get()) {
        other->StopAgent();
        other->isActivePlayerMount = false;
      }
  // Must come after the loop: this mount can be in worldManager's list too, and the loop clears
  // the flag on every entry.
  isActivePlayerMount = true;
  PauseContacts();
}

void Mount::Dismounted() {
  // Clearing the object is enough to mean "no tree or rock"; the resource type beside it has no
  // meaning while the object is empty.
  activeCraftResource.first.reset();
  PauseContacts();
}

Routine Mount::ChangeMountTo(Weak<GameObject> mountObject) {
  // The routine outlives this call, so what it needs after the wait is kept in locals, as weak
  // references, and does not touch this mount again.
  Weak<CharMovement> rider = movement;
  if (CharMovement* m = rider.get()) m->Dismount(std::nullopt);
  co_await NextFrame();
  // Everything is looked up afresh, since rider or mount may have gone during the frame. If the
  // rider is already mounted again, or the other mount is in its cool-down, the player simply
  // stays on foot.
  CharMovement* m = rider.get();
  GameObject* next = mountObject.get();
  if (!m || !next || m->isMounted) co_return;
  av::Mount* other = next->GetComponent<av::Mount>();
  if (!other || !other->canDetectCollisions) co_return;
  if (GameObject* saddle = TransformExtensions::FindObjectWithTag(next->transform(), "Saddle"))
    m->Mount(saddle->transform(), *other);
}

// ---- contacts

void Mount::OnCollisionEnter(const Collision& c) {
  GameObject* o = c.gameObject;
  if (!o || !canDetectCollisions || activeCollisionObject.get() == o) return;
  activeCollisionObject = o;
  if (o->CompareTag("Mount") && isActivePlayerMount && IsRidden()) StartRoutine(ChangeMountTo(Weak<GameObject>(o)));
}

void Mount::OnCollisionExit(const Collision& c) {
  // Touching A and then B leaves B remembered, so leaving A afterwards must not clear it.
  if (c.gameObject && activeCollisionObject.get() == c.gameObject) activeCollisionObject.reset();
}

void Mount::OnTriggerEnter(Collider& other) {
  GameObject& volume = other.gameObject();
  CharCollector* col = collector.get();
  CharMovement* mov = movement.get();
  // Only the ridden mount works for the player: one that follows, or waits on its pad, walks
  // through pieces, coins and pads without touching them.
  if (!canDetectCollisions || activeTriggerObject.get() == &volume || !col || !mov || !IsRidden()) return;
  // Picking up a piece or a coin may destroy the volume, so the weak reference is tested again
  // before each later step.
  Weak<GameObject> volumeRef(&volume);
  // The first tree or rock entered holds the slot; a second one is ignored until OnTriggerExit or
  // Dismounted frees it.
  if (volume.CompareTag("TreeTrigger") && !activeCraftResource.first)
    activeCraftResource = {volumeRef, ResourceType::Wood};
  if (volume.CompareTag("StoneTrigger") && !activeCraftResource.first)
    activeCraftResource = {volumeRef, ResourceType::Stone};
  if (volume.CompareTag("CraftResource")) {
    CraftResource* piece = volume.GetComponent<CraftResource>();
    // Leaving here also skips recording the volume, so a piece that cannot be picked up yet is
    // tried again on the next entry.
    if (!piece || !piece->IsPickable()) return;
    col->PickUp(*piece);
  }
  if (volumeRef && volume.CompareTag("Coin")) col->GainCoin(volume);
  if (volumeRef && volume.CompareTag("DropZone")) col->DropResources(volume);
  if (volumeRef && volume.CompareTag("InteractionZone") && InteractorLinks::interactWith)
    InteractorLinks::interactWith(volume, *col);
  if (volumeRef && volume.CompareTag("Structure"))
    if (auto* site = volume.GetComponent<StructureController>())
      if (site->IsCompleted() && (site->type == StructureType::Farm || site->type == StructureType::Ship)) {
        GameObject* spawn = site->spawnPointObject.get();
        mov->Dismount(spawn ? std::optional<Vec3>(spawn->transform().position()) : std::nullopt);
      }
  // levelFinishInProgress keeps a second contact from starting the win stage twice. The ship is
  // looked up under the volume's grandparent, and without it nothing starts.
  if (volumeRef && volume.CompareTag("FinishLevel") && gameplayManager && !gameplayManager->levelFinishInProgress) {
    Transform* parent = volume.transform().parent();
    Transform* grandparent = parent ? parent->parent() : nullptr;
    if (Transform* ship = grandparent ? grandparent->Find("Ship") : nullptr)
      gameplayManager->RunWinStage(*ship, volume.transform().position());
  }
  if (volumeRef && volume.CompareTag("SmelterController") && InteractorLinks::smelterDropResources)
    InteractorLinks::smelterDropResources(volume, *col);
  if (volumeRef && volume.CompareTag("RewardedBenefit")) {
    // Set before the popup opens, so the chosen reward is already known when it shows.
    if (CharInteractor* i = interactor.get()) i->activeSpecialRewardObject = volumeRef;
    if (InteractorLinks::showSpecialRewardPopup) InteractorLinks::showSpecialRewardPopup();
  }
  if (volumeRef) activeTriggerObject = volumeRef;
}

void Mount::OnTriggerExit(Collider& other) {
  GameObject* volume = &other.gameObject();
  // Exits are handled even while contacts rest or nobody rides; otherwise a volume left during the
  // cool-down would stay remembered.
  if (activeCraftResource.first.get() == volume) activeCraftResource.first.reset();
  if (activeTriggerObject.get() == volume) activeTriggerObject.reset();
}

// ---- hooves

void MountEventController::OnAnimationEvent(const AnimationEvent& e) {
  if (e.functionName == "HorseRun") HorseRun(e);
}

void MountEventController::HorseRun(const AnimationEvent& e) {
  GameObject* hoof = nullptr;
  const char* sound = nullptr;
  // Left hooves share one sound and right hooves the other: 3 picks the back-left hoof with
  // "LeftF". Other numbers do nothing.
  switch (e.intParameter) {
    case 1: hoof = fFL.get(), sound = "LeftF"; break;
    case 2: hoof = fFR.get(), sound = "RightF"; break;
    case 3: hoof = fBL.get(), sound = "LeftF"; break;
    case 4: hoof = fBR.get(), sound = "RightF"; break;
    default: return;
  }
  if (audioManager) audioManager->PlaySfx(sound, 1);
  // The sound has already played by now, so a missing hoof or prefab costs only the footprint.
  if (!hoof || !gameplayManager) return;
  auto it = gameplayManager->prefabs.find("fPrefab");
  if (it == gameplayManager->prefabs.end() || !it->second) return;
  GameObject& print = Instantiate(*it->second, scene(), hoof->transform().position(), QuatIdentity());
  scene().Destroy(&print, kFootprintLifetime);
}

// ---- dump

void DumpMounts(Scene& scene, nlohmann::json& out) {
  nlohmann::json list = nlohmann::json::array();
  WorldManager* world = RootManager::worldManager;
  // The global world manager may belong to another scene; in that case "mounts" is still written,
  // as an empty list.
  if (world && !world->destroyed() && &world->scene() == &scene) {
    for (const BoughtMount& bought : world->mounts) {
      const Mount* m = bought.get();
      if (!m) continue;
      const Vec3 p = m->transform().position();
      const GameObject* player = m->player.get();
      const Animator* anim = m->animator.get();
      // isActivePlayerMount stays true during a ride, so "following" is that flag without a rider.
      // A mount standing close to the player still counts as following.
      const bool ridden = m->IsRidden();
      list.push_back({{"uid", m->uid},
                      {"name", m->name},
                      {"position", {p.x, p.y, p.z}},
                      {"ridden", ridden},
                      {"following", m->isActivePlayerMount && !ridden},
                      {"canFly", m->canFly},
                      {"running", anim ? anim->GetBool("Running") : false},
                      {"canDetectCollisions", m->canDetectCollisions},
                      {"distanceToPlayer",
                       player ? nlohmann::json(HorizontalDistance(p, player->transform().position())) : nlohmann::json(nullptr)}});
    }
  }
  out["mounts"] = std::move(list);
}

}  // namespace av
