/*
 * Runs a bot's work loop: choose a source, gather, carry the load to storage, unload, start again.
 * Update picks `state` and sets `targetResource` and `activeMovePoint`; FixedUpdate turns that
 * point into an agent destination, an animation and a stall check. While `activeResource` is set
 * the bot stands and counts as working. Choices of source and storage both consult `reach_`, which
 * remembers recent path checks and goals to pass over for a while. AttachWorker sets the rest
 * point, which both resting and a failed storage search lead back to.
 */
#include "construction/worker.h"

#include <algorithm>
#include <cmath>

#include <nlohmann/json.hpp>

#include "character/animation_event_controller.h"
#include "character/char_animator.h"
#include "character/char_collector.h"
#include "core/animation_manager.h"
#include "core/world_manager.h"
#include "platform/nav/nav.h"
#include "platform/physics/physics.h"
#include "platform/scene/random.h"
#include "platform/time/clock.h"
#include "sources/respawner.h"
#include "sources/stone_controller.h"
#include "sources/tree_controller.h"

namespace av {

namespace {

// Distance on the ground plane with height left out: (0, 0, 0) and (3, 9, 4) are 5 apart. Slopes
// and raised pivots therefore do not affect the arrival tests.
float Flat(const Vec3& a, const Vec3& b) { return std::hypot(a.x - b.x, a.z - b.z); }

// The tree or rock a spawn point stands for now, or nullptr.
GameObject* MadeBy(GameObject* respawner) {
  if (!respawner) return nullptr;
  auto* r = respawner->GetComponent<Respawner>();
  return r ? r->current.get() : nullptr;
}

// A tree or rock that still takes hits (a felled Legacy tree lies as a stump with none left; its
// volume may still hold the bot). Anything else counts as workable.
bool HasHitsLeft(GameObject* source) {
  if (!source || source->destroyed()) return false;
  if (auto* tree = source->GetComponent<TreeController>()) return tree->treeHP > 0;
  if (auto* stone = source->GetComponent<StoneController>()) return stone->stoneHP > 0;
  return true;
}

// Drops entries whose object is gone. LookForNextResource relies on this when it dereferences the
// list without null checks.
template <class T>
void Prune(std::vector<Weak<T>>& list) {
  std::erase_if(list, [](const Weak<T>& w) { return !w.get(); });
}

}  // namespace

// ---- start and steps

void Worker::Start() {
  DuoBehaviour::Start();
  GameObject& self = gameObject();
  collector = self.GetComponent<CharCollector>();
  animator = self.GetComponent<CharAnimator>();
  rigidbody = self.GetComponent<Rigidbody>();
  agent = self.GetComponent<NavMeshAgent>();
  if (NavMeshAgent* a = agent.get()) a->speed = moveSpeed;
  CollectTargets();
  if (CharAnimator* anim = animator.get()) anim->SetAnimation(Animation::Dance, -1, true, false);
  // The delayed call can outlive the bot, so it holds a weak handle and does nothing once the
  // worker is gone.
  Weak<Worker> me(this);
  auto wake = [me] {
    Worker* w = me.get();
    if (!w) return;
    w->isActive = true;
    if (CharAnimator* anim = w->animator.get()) anim->SetAnimation(Animation::Idle, -1, true, false);
  };
  if (animManager)
    animManager->CallAfter(wake, kActivateDelay);
  else
    wake();
}

void Worker::CollectTargets() {
  // Stamped on each collection, because GetClosestDropZonePoint compares against it to decide
  // whether another collection is due.
  lastCollect_ = Time::time();
  dropZones.clear();
  for (GameObject* o : scene().FindGameObjectsWithTag("DropZone")) dropZones.emplace_back(o);
  resourceObjects.clear();
  for (GameObject* o : scene().FindGameObjectsWithTag("Respawner")) resourceObjects.emplace_back(o);
}

void Worker::Update() {
  if (!ShouldStopWorking() && isActive) {
    DecideState();
    ActRegardingState();
  } else {
    // A bot that is asleep or over the storage limit is parked in this state. Once work resumes,
    // DecideState sends it to unload if it stands at a storage with a load, and otherwise on from
    // here.
    state = WorkerState::GoingDropZone;
  }
}

void Worker::FixedUpdate() {
  if (!isActive) {
    StopBot();
    return;
  }
  // The agent does the walking, so velocity picked up from collisions is cleared each physics step
  // before Move.
  if (Rigidbody* body = rigidbody.get()) {
    body->setVelocity(Vec3(0, 0, 0));
    body->setAngularVelocity(Vec3(0, 0, 0));
  }
  Move();
}

void Worker::OnTriggerEnter(Collider& other) {
  GameObject& volume = other.gameObject();
  if (!volume.CompareTag("DropZone")) return;
  // Each volume is listed once, however often contact is reported, so one exit is enough to remove
  // it.
  for (const Weak<GameObject>& z : insideZones_)
    if (z.get() == &volume) return;
  insideZones_.emplace_back(&volume);
}

void Worker::OnTriggerExit(Collider& other) {
  GameObject* volume = &other.gameObject();
  std::erase_if(insideZones_, [volume](const Weak<GameObject>& z) { return !z.get() || z.get() == volume; });
}

// ---- storage

int Worker::StorageCount() const { return worldManager ? worldManager->GetActiveStorage() : 0; }

bool Worker::StorageFull() const {
  const CharCollector* c = collector.get();
  // The limit itself is still allowed: with a limit of 100, a count of 100 is not full and 101 is.
  // Without a collector, storage never counts as full.
  return c && StorageCount() > c->maxStorage();
}

bool Worker::ShouldStopWorking() const {
  // Gathering and delivering are exempt, so a bot finishes the work in hand before it goes to
  // rest.
  return StorageFull() && state != WorkerState::GatheringResource && state != WorkerState::DeliveringResource;
}

bool Worker::IsResting() const {
  if (ShouldStopWorking()) return true;
  // The flag is refreshed only when a storage is looked for, so it may be stale in other states;
  // the state test keeps it from counting there.
  return noReachableStorage_ && state == WorkerState::GoingDropZone;
}

// ---- decisions

void Worker::DecideState() {
  CharCollector* c = collector.get();
  if (!c) return;
  const bool empty = c->IsBackpackEmpty();
  // This test comes before the full-backpack one; otherwise a full bot standing at a storage would
  // keep choosing a storage and never unload.
  if (state == WorkerState::GoingDropZone && !empty && IsOnDropZone()) {
    state = WorkerState::DeliveringResource;
  } else if (empty && state == WorkerState::DeliveringResource) {
    state = WorkerState::GoingResource;
  } else if (c->IsBackpackFull() && !activeResource) {
    // A full bot passes here each frame of its walk, so clearing the point makes ActRegardingState
    // choose the closest storage afresh. The cache in CanReach keeps that from searching a path
    // each time.
    activeMovePoint = NoPoint();
    state = WorkerState::GoingDropZone;
  } else if (activeResource) {
    const CharAnimator* anim = animator.get();
    const Animation now = anim ? anim->currentAnimation : Animation::Idle;
    // Work goes on only while the chopping or mining animation plays and the source has hits left.
    // A missing animator reads as Idle, so the source is then given up.
    if ((now == Animation::CutWood || now == Animation::Mine) && HasHitsLeft(activeResource.get())) {
      state = WorkerState::GatheringResource;
    } else {
      c->StopGathering(nullptr);
      LookForNextResource();
      activeResource.reset();
    }
  } else {
    GameObject* target = targetResource.get();
    Vec3 here = transform().position();
    if (target && Flat(here, target->transform().position()) < GATHER_SAFETY_CHECK_DISTANCE) {
      // Right at its source and not working it: its contact did not start the work (the bot was
      // already inside the volume when it chose it). It starts the work itself when it can.
      GameObject* made = MadeBy(target);
      GameObject* standIn = c->activeCraftResource.first.get();
      if (!HasHitsLeft(standIn)) standIn = nullptr;
      GameObject* source = standIn ? standIn : (IsResourceAlive(target) ? made : nullptr);
      if (source && !c->GatherSource()) {
        const ResourceType type = standIn ? c->activeCraftResource.second
                                          : (source->GetComponent<TreeController>() ? ResourceType::Wood : ResourceType::Stone);
        c->activeCraftResource = {Weak<GameObject>(source), type};
        c->StartGathering(*source, type);
      }
      // Still no `activeResource` means the start did not take hold, so the bot picks another
      // source instead of standing here.
      if (!activeResource) {
        c->StopGathering(nullptr);
        LookForNextResource();
      }
    }
    state = WorkerState::GoingResource;
  }
}

void Worker::ActRegardingState() {
  CharCollector* c = collector.get();
  switch (state) {
    case WorkerState::GoingResource: {
      ResumeBot();
      GameObject* target = targetResource.get();
      // A source found here is walked to from the next frame, when the branch below sets the
      // point. A spent target is first cleared, then replaced on a later pass.
      if (!target) {
        LookForNextResource();
      } else if (IsResourceAlive(target)) {
        activeMovePoint = target->transform().position();
        walkGoal_ = target;
      } else {
        targetResource.reset();
      }
      break;
    }
    case WorkerState::GatheringResource:
      StopBot();
      // Target and point are cleared while it works, so the next walk begins with a new choice and
      // not with the old source.
      targetResource.reset();
      activeMovePoint = NoPoint();
      break;
    case WorkerState::GoingDropZone:
      if (!HasPoint(activeMovePoint)) {
        ResumeBot();
        // The flag has to tell the outcome: the zero vector returned on failure has height 0,
        // which HasPoint would accept as a real place.
        bool found = false;
        const Vec3 point = GetClosestDropZonePoint(&found);
        // Nowhere it can unload: it waits at its rest point rather than walking off with the load.
        noReachableStorage_ = !found;
        activeMovePoint = found ? point : spawnPoint;
      }
      break;
    case WorkerState::DeliveringResource:
      StopBot();
      // The load goes to `lastDropZone`, which IsOnDropZone recorded when it let the bot enter
      // this state.
      activeMovePoint = NoPoint();
      if (c && !c->IsBackpackEmpty())
        if (GameObject* zone = lastDropZone.get()) c->DropResources(*zone);
      break;
  }
}

// ---- moving

void Worker::SetDestination(const Vec3& p) {
  NavMeshAgent* a = agent.get();
  if (!a || !HasPoint(p)) return;
  // Move calls this each physics step, so an unchanged goal with a live path is not requested
  // again. The goal is remembered only when the agent accepts it, so a refused request is retried
  // on the next step.
  if (glm::length(p - lastDestination_) < 0.01f && a->hasPath()) return;
  if (a->SetDestination(p)) lastDestination_ = p;
}

void Worker::Move() {
  CharCollector* c = collector.get();
  // Full storage overrides the goal in both walking states, so the agent heads for the rest point
  // even if `activeMovePoint` still names a source.
  const bool full = StorageFull();
  if (state == WorkerState::GoingResource || state == WorkerState::GoingDropZone)
    SetDestination(full ? spawnPoint : activeMovePoint);
  const bool stop = ShouldStopWorking();
  const Vec3 here = transform().position();
  bool walking = false;
  if (stop) {
    // The radius lets several bots share a rest area: one 2.5 away walks closer, one 1.5 away
    // stands.
    walking = Flat(spawnPoint, here) > kRestRadius;
  } else if (noReachableStorage_ && state == WorkerState::GoingDropZone) {
    walking = Flat(spawnPoint, here) > kRestRadius;
  } else {
    // At work or at its goal it stands: no running on the spot.
    walking = HasPoint(activeMovePoint) && !activeResource && Flat(activeMovePoint, here) > kArrivedDistance;
  }
  CharAnimator* anim = animator.get();
  if (walking) {
    ResumeBot();
    if (anim) anim->SetAnimation(Animation::Run, -1, true, true);
  } else {
    StopBot();
    if (anim) anim->SetAnimation(Animation::Idle, -1, true, false);
  }
  walking_ = walking;
  if (c) c->SetMoving(walking);
  NavMeshAgent* a = agent.get();
  // The facing is written by hand only when no agent is moving the transform.
  if (!a || !a->updatePosition) transform().setRotation(Euler(0, rotation, 0));
  WatchForStall(walking);
}

void Worker::StopBot() {
  if (NavMeshAgent* a = agent.get()) a->Stop();
  if (Rigidbody* body = rigidbody.get()) {
    body->setVelocity(Vec3(0, 0, 0));
    body->setAngularVelocity(Vec3(0, 0, 0));
  }
}

void Worker::ResumeBot() {
  if (NavMeshAgent* a = agent.get()) a->Resume();
  // Leftover velocity is cleared on resuming too, so that only the agent sets the pace.
  if (Rigidbody* body = rigidbody.get()) {
    body->setVelocity(Vec3(0, 0, 0));
    body->setAngularVelocity(Vec3(0, 0, 0));
  }
}

void Worker::WatchForStall(bool walking) {
  const Vec3 here = transform().position();
  const double now = Time::time();
  if (!walking) {
    stallSince_ = -1;
    return;
  }
  // The anchor follows the bot: each time it gets more than 0.3 away, place and time are taken
  // anew. At a speed of 2.5 that takes about 0.12 seconds, so 4 seconds without it means the bot
  // is held up.
  if (stallSince_ < 0 || Flat(here, stallAnchor_) > kStallDistance) {
    stallAnchor_ = here;
    stallSince_ = now;
    return;
  }
  if (now - stallSince_ < kStallTime) return;
  // No headway for a while (a jam, a corner, a goal the surface does not quite reach): the goal is
  // passed over for a while and the walk starts afresh from where the bot stands.
  stallSince_ = -1;
  if (state == WorkerState::GoingResource) {
    Skip(targetResource.get());
    targetResource.reset();
    activeMovePoint = NoPoint();
  } else if (state == WorkerState::GoingDropZone && !IsResting()) {
    // While resting, the walk leads to the rest point and not to a storage, so nothing is passed
    // over then.
    Skip(walkGoal_.get());
    activeMovePoint = NoPoint();
  }
  // Forgetting the destination makes SetDestination ask for a path again, even if the next goal is
  // the same point.
  lastDestination_ = NoPoint();
  if (NavMeshAgent* a = agent.get()) a->Warp(here);
}

// ---- sources and storages

Worker::ReachEntry& Worker::EntryFor(GameObject& o) {
  // Erasing and adding can move the entries, so a returned reference holds only until the next
  // call.
  std::erase_if(reach_, [](const ReachEntry& e) { return !e.object.get(); });
  for (ReachEntry& e : reach_)
    if (e.object.get() == &o) return e;
  // The check time lies far in the past, so the first CanReach always searches a path; a skip time
  // of -1 means not passed over.
  reach_.push_back({Weak<GameObject>(&o), -1e9, true, -1});
  return reach_.back();
}

bool Worker::CanReach(GameObject& o, const Vec3& point, float within) {
  NavSystem* nav = scene().GetSystem<NavSystem>();
  if (!nav || !nav->activeSurface()) return true;  // no surface to judge by: it just walks
  ReachEntry& e = EntryFor(o);
  const double now = Time::time();
  // The answer is kept per object, whatever the bot's position or `within`, so it can lag behind
  // by up to 5 seconds.
  if (now - e.checkedAt < kReachCacheTime) return e.reachable;
  const std::vector<Vec3> path = nav->FindPath(transform().position(), point);
  // A path may stop short of its goal. One ending 0.8 away is good enough for a source (limit 1.0)
  // but not for a storage (limit 0.6).
  e.reachable = !path.empty() && Flat(path.back(), point) <= within;
  e.checkedAt = now;
  return e.reachable;
}

bool Worker::Skipped(GameObject& o) {
  // Only looks, and adds no entry for an object it does not know.
  for (const ReachEntry& e : reach_)
    if (e.object.get() == &o) return e.skipUntil > Time::time();
  return false;
}

void Worker::Skip(GameObject* o) {
  if (o) EntryFor(*o).skipUntil = Time::time() + kSkipTime;
}

bool Worker::IsResourceAlive(GameObject* respawner) {
  if (!respawner) return false;
  auto* r = respawner->GetComponent<Respawner>();
  if (!r) return false;
  GameObject* made = r->current.get();
  if (!made || made->destroyed()) return false;
  // A Legacy tree or rock stands up again in place with its hits back while its spawn point stays
  // marked as spent: it is worth walking to all the same, or bots would pass it over for good.
  if (auto* tree = made->GetComponent<TreeController>())
    return tree->treeHP > 0 && (r->isAlive || tree->treeType == TreeType::Legacy);
  if (auto* stone = made->GetComponent<StoneController>())
    return stone->stoneHP > 0 && (r->isAlive || stone->stoneType == StoneType::Legacy);
  // Anything that is neither tree nor rock is refused as a walking target, whereas HasHitsLeft
  // accepts it as workable.
  return false;
}

void Worker::LookForNextResource() {
  Prune(resourceObjects);
  if (resourceObjects.empty()) CollectTargets();
  if (resourceObjects.empty()) return;
  const Vec3 here = transform().position();
  std::vector<GameObject*> sorted;
  for (const Weak<GameObject>& w : resourceObjects) sorted.push_back(w.get());
  std::stable_sort(sorted.begin(), sorted.end(), [&here](GameObject* a, GameObject* b) {
    return glm::length(a->transform().position() - here) < glm::length(b->transform().position() - here);
  });
  const int count = static_cast<int>(sorted.size());
  // Starting at a random place near the front of the sorted list spreads bots over the close
  // sources. The cap keeps the index valid: with two sources it is at most 1. Nearer sources
  // before the start are not tried in this call.
  const int start = std::min(Random::Range(0, 4), count - 1);
  GameObject* current = targetResource.get();
  for (int i = start; i < count; ++i) {
    GameObject* o = sorted[static_cast<std::size_t>(i)];
    // The current target is left out so that a bot stuck at it gets a different one. If nothing
    // else qualifies, `targetResource` stays as it was.
    if (o == current || !IsResourceAlive(o) || Skipped(*o)) continue;
    if (!CanReach(*o, o->transform().position(), kSourceReach)) continue;
    targetResource = o;
    return;
  }
}

Vec3 Worker::GetClosestDropZonePoint(bool* found) {
  Prune(dropZones);
  // Storages finished after the bot was made count too.
  if (dropZones.empty()) CollectTargets();
  const Vec3 here = transform().position();
  GameObject* best = nullptr;
  float bestDistance = 0;
  for (const Weak<GameObject>& w : dropZones) {
    GameObject* z = w.get();
    if (!z || !z->activeInHierarchy() || Skipped(*z)) continue;
    const float d = glm::length(z->transform().position() - here);
    // Distance is compared before reachability, so a path is searched only for a storage that
    // would beat the best so far.
    if (best && !(d < bestDistance)) continue;
    if (!CanReach(*z, z->transform().position(), kZoneReach)) continue;
    best = z;
    bestDistance = d;
  }
  if (!best && Time::time() - lastCollect_ > kRecollectTime) {
    // None it can use: storages finished since it last looked may be new on the island.
    CollectTargets();
    // This recurses once at most: CollectTargets has just reset `lastCollect_`, so the time test
    // fails on the second pass.
    return GetClosestDropZonePoint(found);
  }
  if (found) *found = best != nullptr;
  if (!best) return Vec3(0, 0, 0);
  walkGoal_ = best;
  return best->transform().position();
}

bool Worker::IsOnDropZone() {
  // The reach used below (0.2) must stay larger than kArrivedDistance (0.15); otherwise Move would
  // halt the bot before its distance lets it unload, leaving only the volume contact.
  const Vec3 here = transform().position();
  for (const Weak<GameObject>& w : dropZones) {
    GameObject* z = w.get();
    if (!z) continue;
    bool inside = false;
    for (const Weak<GameObject>& in : insideZones_) inside = inside || in.get() == z;
    // At its point, or standing in its volume (a point the surface does not quite reach).
    if (Flat(here, z->transform().position()) < kDropZoneReach || inside) {
      lastDropZone = z;
      return true;
    }
  }
  return false;
}

// ---- creation

Worker& AttachWorker(GameObject& bot, Vec3 spawnPoint) {
  Scene& scene = bot.scene();
  Vec3 at = spawnPoint;
  NavSystem* nav = scene.GetSystem<NavSystem>();
  if (NavMeshSurface* surface = nav ? nav->activeSurface() : nullptr) {
    Vec3 snapped;
    // The point moves to walkable ground found within 4.0; failing that, the given point is used
    // as it is.
    if (surface->SamplePosition(spawnPoint, snapped, 4.0f)) at = snapped;
  }
  bot.transform().setPosition(at);
  if (auto* body = bot.GetComponent<Rigidbody>()) body->isKinematic = false;
  // An existing Worker is reused, so attaching twice does not give the bot two of them.
  Worker* w = bot.GetComponent<Worker>();
  if (!w) w = &ComponentRegistry::Get().Add<Worker>(bot);
  w->spawnPoint = at;
  if (auto* c = bot.GetComponent<CharCollector>()) c->worker = w;
  if (auto* e = bot.GetComponentInChildren<AnimationEventController>(true)) e->worker = w;
  // Switched on last, once the bot stands at its final position.
  if (auto* a = bot.GetComponent<NavMeshAgent>()) a->setEnabled(true);
  return *w;
}

// ---- state dump

void DumpWorkers(Scene& scene, nlohmann::json& out) {
  nlohmann::json list = nlohmann::json::array();
  for (Worker* w : scene.FindComponents<Worker>()) {
    const Vec3 p = w->transform().position();
    const CharCollector* c = w->collector.get();
    int carrying = 0;
    if (c)
      for (const auto& r : c->resources) carrying += r.get() != nullptr;
    const GameObject* target = w->targetResource.get();
    list.push_back({{"state", std::string(EnumName(w->state))},
                    {"position", {p.x, p.y, p.z}},
                    {"carrying", carrying},
                    {"target", target ? nlohmann::json(target->name()) : nlohmann::json(nullptr)},
                    {"active", w->isActive},
                    {"delivered", w->delivered},
                    {"gathered", w->gathered},
                    {"resting", w->IsResting()}});
  }
  out["workers"] = std::move(list);
}

}  // namespace av
