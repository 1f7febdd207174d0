/*
 * Runs a character's gathering, the pieces on its back and, for the player, the coins and the bag
 * display. Trigger contacts remember a tree or stone, pick up a piece or hand the load to a drop
 * zone, and SetMoving starts gathering when the character comes to a stop. StartGathering
 * publishes the source through the AnimationEventController, whose swing events read it.
 * AddResource and CollectResource enter pieces in resources straight away and launch them, while
 * Update advances those in movingResources until they arrive.
 */
#include "character/char_collector.h"

#include <cmath>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "character/animation_event_controller.h"
#include "character/char_animator.h"
#include "character/char_equipments.h"
#include "character/char_movement.h"
#include "construction/worker.h"
#include "core/animation_manager.h"
#include "core/best_ad_manager.h"
#include "core/game_play_manager.h"
#include "core/player_preferences.h"
#include "platform/assets/template.h"
#include "platform/physics/physics.h"
#include "platform/render/material.h"
#include "platform/scene/random.h"
#include "platform/time/clock.h"
#include "platform/tween/tween.h"
#include "services/audio_manager.h"
#include "services/transform_extensions.h"
#include "ui/gui_manager.h"

namespace av {

namespace {

float HorizontalDistance(const Vec3& a, const Vec3& b) {
  const float dx = a.x - b.x, dz = a.z - b.z;
  return std::sqrt(dx * dx + dz * dz);
}

}  // namespace

// ---- start and frame

void CharCollector::TakeCharacterParts() {
  // Only links that are still empty are filled, so calling this again keeps what was set before.
  GameObject& self = gameObject();
  if (!eventSender) eventSender = self.GetComponentInChildren<AnimationEventController>(true);
  if (!animator) animator = self.GetComponent<CharAnimator>();
  if (!movement) movement = self.GetComponent<CharMovement>();
  if (!equipments) equipments = self.GetComponent<CharEquipments>();
  if (!backpack) backpack = TransformExtensions::FindObjectWithTag(transform(), "Backpack");
}

void CharCollector::Start() {
  DuoBehaviour::Start();
  TakeCharacterParts();
  if (isPlayer) UpdateAllResourcesUI();
}

void CharCollector::Update() {
  if (movingResources.empty()) return;
  FlightContext ctx;
  ctx.resourceMoveSpeed = resourceMoveSpeed;
  ctx.resourceMoveArcHeight = resourceMoveArcHeight;
  ctx.audioManager = audioManager;
  if (gameplayManager) {
    auto it = gameplayManager->prefabs.find("ConstructionVFX");
    if (it != gameplayManager->prefabs.end()) ctx.constructionVFX = it->second.get();
  }
  // The back is laid out once after all of this frame's arrivals (each lays out every piece on it).
  bool arrived = false;
  ctx.organiseBackpack = [&arrived] { arrived = true; };
  ctx.updateCraftingStatus = CollectorLinks::updateCraftingStatus;
  // The move runs callbacks, so the weak link is checked afterwards to avoid laying out the back
  // of a collector that went away meanwhile.
  Weak<CharCollector> self(this);
  MoveCollectedParts(movingResources, static_cast<float>(Time::deltaTime()), ctx);
  if (arrived && self.get()) OrganiseBackpack();
}

// ---- contacts

void CharCollector::PickUp(CraftResource& piece) {
  // A piece that names no other template is collected itself; otherwise its object is destroyed
  // and a fresh instance of that template is collected at the same spot.
  if (!piece.realResourcePrefab) {
    CollectResource(piece);
    return;
  }
  // The room is checked before the object is destroyed, because CollectResource refuses a piece
  // when the back is full and the original would already be gone.
  if (IsBackpackFull()) return;
  GameObject& volume = piece.gameObject();
  AssetRef<Template> realRef = piece.realResourcePrefab;  // kept past the pickup's end
  const Template* real = realRef.get();
  const Vec3 at = volume.transform().position();
  scene().Destroy(&volume);
  if (real) {
    GameObject& fresh = Instantiate(*real, scene(), at, QuatIdentity());
    if (CraftResource* p = fresh.GetComponent<CraftResource>()) CollectResource(*p);
  }
}

void CharCollector::OnTriggerEnter(Collider& other) {
  GameObject& volume = other.gameObject();
  // Only the latest volume is remembered, so a repeated contact with it is ignored until it is
  // left or another volume takes its place.
  if (activeTriggerObject.get() == &volume) return;
  if (volume.CompareTag("TreeTrigger") || volume.CompareTag("StoneTrigger")) {
    // The first source touched is kept while it is remembered; a second one overlapping it does
    // not replace it.
    if (!activeCraftResource.first) {
      const ResourceType type = volume.CompareTag("TreeTrigger") ? ResourceType::Wood : ResourceType::Stone;
      activeCraftResource = {Weak<GameObject>(&volume), type};
      // A walking player only remembers the source, and SetMoving(false) starts the work later.
      // Workers start at once.
      if (!isPlayer || !isMoving) StartGathering(volume, type);
    }
  } else if (volume.CompareTag("CraftResource")) {
    CraftResource* piece = volume.GetComponent<CraftResource>();
    // Returning here skips the assignment at the end, so a piece that can't be picked up yet is
    // not remembered and can be tried again on a later contact.
    if (!piece || !piece->IsPickable()) return;
    // A worker bot leaves what lies in a storage where it is: taking it back out would undo its own
    // unloading (and empty the storage as bots walk through its lanes).
    const bool allowed =
        isPlayer || (piece->canBotCollect && !(worker.get() && piece->place == ResourcePlace::Storage));
    if (allowed) PickUp(*piece);
  } else if (volume.CompareTag("DropZone")) {
    DropResources(volume);
  }
  activeTriggerObject = &volume;
}

void CharCollector::OnTriggerExit(Collider& other) {
  GameObject* volume = &other.gameObject();
  // Leaving the volume only forgets the source for the next start. It does not end a gathering in
  // progress; that takes a call to StopGathering, for example from SetMoving.
  if (activeCraftResource.first.get() == volume) activeCraftResource.first.reset();
  if (activeTriggerObject.get() == volume) activeTriggerObject.reset();
}

void CharCollector::OnCollisionEnter(const Collision& collision) {
  GameObject* o = collision.gameObject;
  // Remembering the object keeps repeated contacts with the same trap from calling Die again
  // before the character has left it.
  if (!o || activeCollisionObject.get() == o) return;
  if (o->CompareTag("Trap") && gameplayManager) gameplayManager->Die();
  activeCollisionObject = o;
}

void CharCollector::OnCollisionExit(const Collision& collision) {
  if (collision.gameObject && activeCollisionObject.get() == collision.gameObject) activeCollisionObject.reset();
}

// ---- gathering

GameObject* CharCollector::GatherSource() const {
  // The event controller holds the one link to the source being worked, so without a controller
  // this reads as no source.
  AnimationEventController* e = eventSender.get();
  return e ? e->gatherSource.get() : nullptr;
}

void CharCollector::SetMoving(bool walking) {
  // Only a change of state has an effect, so the same value can be passed repeatedly without
  // restarting or stopping the work.
  if (walking == isMoving) return;
  isMoving = walking;
  if (walking) {
    StopGathering(nullptr);
    return;
  }
  if (isPlayer) {
    CharMovement* m = movement.get();
    // For a mounted player, a source supplied by the link is remembered and the player dismounts,
    // but this call does not start gathering.
    if (m && m->isMounted && CollectorLinks::mountCraftResource) {
      auto [object, type] = CollectorLinks::mountCraftResource(*m);
      if (object) {
        activeCraftResource = {Weak<GameObject>(object), type};
        if (CollectorLinks::dismount) CollectorLinks::dismount(*m);
        return;
      }
    }
    if (GatherSource()) {
      StopGathering(nullptr);
      return;
    }
  }
  if (GameObject* source = activeCraftResource.first.get())
    StartGathering(*source, activeCraftResource.second);
  else
    StopGathering(nullptr);
}

void CharCollector::FaceAfterDelay(GameObject& source) {
  // The turn may run after a delay, by which time the character or the source can be gone, hence
  // the weak links.
  Weak<CharCollector> self(this);
  Weak<GameObject> target(&source);
  auto face = [self, target] {
    CharCollector* c = self.get();
    GameObject* s = target.get();
    if (!c || !s) return;
    const Vec3 here = c->transform().position();
    const Vec3 there = s->transform().position();
    const Vec3 d(there.x - here.x, 0, there.z - here.z);
    if (d.x == 0 && d.z == 0) return;
    const float heading = HeadingOf(d);
    c->transform().setRotation(Euler(0, heading, 0));
    // The heading is also stored in the movement and the worker so that their own rotation values
    // agree with the transform just turned.
    if (CharMovement* m = c->movement.get()) m->rotation = heading;
    if (Worker* w = c->worker.get()) w->rotation = heading;
  };
  if (animManager)
    animManager->CallAfter(face, kFaceDelay);
  else
    face();
}

void CharCollector::StartGathering(GameObject& source, ResourceType type) {
  AnimationEventController* events = eventSender.get();
  // A source already being worked blocks a new one, so StopGathering has to clear it before the
  // character can switch.
  if (events && events->gatherSource) return;
  Vec3 here = transform().position();
  Vec3 there = source.transform().position();
  if (HorizontalDistance(here, there) > MAX_GATHER_DISTANCE) {
    StopGathering(nullptr);
    return;
  }
  FaceAfterDelay(source);
  CharAnimator* anim = animator.get();
  CharEquipments* equip = equipments.get();
  float speed = 1;
  if (type == ResourceType::Stone) {
    if (anim) anim->SetAnimation(Animation::Mine, -1, true, false);
    if (equip) equip->SwitchEquipment(EquipmentTypeSecondary::PickAxe, EquipmentTypePrimary::Hand);
    Weak<CharEquipments> eq(equip);
    // The pickaxe is looked up when the call runs, not now, so the item armed is the one held at
    // that moment.
    auto arm = [eq] {
      CharEquipments* e = eq.get();
      GameObject* item = e ? e->GetItem(EquipmentTypeSecondary::PickAxe) : nullptr;
      if (item && CollectorLinks::setPickaxeMining) CollectorLinks::setPickaxeMining(*item, true);
    };
    // The tag lets StopGathering cancel the arming if the work ends before the delay is over.
    if (animManager) animManager->CallAfter(arm, kPickaxeArmDelay, kPickaxeArmTag);
    if (CollectorLinks::bindToStone) CollectorLinks::bindToStone(source, *this);
    // Each pickaxe level adds a fixed amount to the shared base: a base of 1.0, an extra of 0.1
    // and level 3 would give 1.3. The axe branch does the same with its own level and extra.
    speed = baseGatherSpeed + extraSpeedByPickaxeLevel * static_cast<float>(pickaxeLevel);
  } else {
    if (anim) anim->SetAnimation(Animation::CutWood, -1, true, false);
    if (equip) equip->SwitchEquipment(EquipmentTypeSecondary::Axe, EquipmentTypePrimary::Hand);
    if (CollectorLinks::bindToTree) CollectorLinks::bindToTree(source, *this);
    speed = baseGatherSpeed + extraSpeedByAxeLevel * static_cast<float>(axeLevel);
  }
  if (anim) anim->SetSpeed(speed);
  // From here on swing events find a source to hit, and further calls to StartGathering return
  // early.
  if (events) events->gatherSource = &source;
  if (Worker* w = worker.get()) w->activeResource = &source;
}

void CharCollector::StopGathering(GameObject* gatherSource) {
  AnimationEventController* events = eventSender.get();
  GameObject* current = events ? events->gatherSource.get() : nullptr;
  // Null stops any gathering. A named source stops it only if it is the current one, so an object
  // the character no longer works can't interrupt its present job.
  if (gatherSource && gatherSource != current) return;
  CharAnimator* anim = animator.get();
  // Mining and logging are non-interruptible, so Idle has to be forced. Other animations, such as
  // running, are left as they are.
  if (anim && (anim->currentAnimation == Animation::CutWood || anim->currentAnimation == Animation::Mine))
    anim->SetAnimation(Animation::Idle, -1, true, true);
  if (events) {
    if (TrailRenderer* t = events->trailAxe.get()) t->emitting = false;
    if (TrailRenderer* t = events->trailPickAxe.get()) t->emitting = false;
  }
  // The pending arming is cancelled before the pickaxe is disarmed below; otherwise it could run
  // later and arm the tool again.
  if (animManager) animManager->StopCall(kPickaxeArmTag);
  if (CharEquipments* equip = equipments.get())
    if (GameObject* item = equip->GetItem(EquipmentTypeSecondary::PickAxe))
      if (CollectorLinks::setPickaxeMining) CollectorLinks::setPickaxeMining(*item, false);
  if (events) events->gatherSource.reset();
  // The gathering speed applies to the whole Animator, so it goes back to 1 or the following clips
  // would play at the tool's pace.
  if (anim) anim->SetSpeed(1);
  if (Worker* w = worker.get()) w->activeResource.reset();
}

// ---- the back

void CharCollector::PruneResources() {
  // Links of destroyed pieces read null but still occupy entries, which would inflate the load and
  // shift the slots worked out from the list's size.
  std::erase_if(resources, [](const Weak<CraftResource>& r) { return !r.get(); });
}

Vec3 CharCollector::SlotOffset(int slot) const { return BackpackSlotOffset(slot, maxCarryPerColumn); }

// Adds the yield of one hit: it rolls an amount, drops the oldest pieces if the back would
// overflow, then spawns the new ones at the creator and sends them to the back one after another.
// A worker's hit yields one piece.
void CharCollector::AddResource(GameObject& creatorObject, ResourceType type) {
  PruneResources();
  const int c = static_cast<int>(resources.size());
  int k = 1;
  if (isPlayer) {
    // A bonus replaces the normal roll altogether, so neither the tool nor collectAmountRange
    // matters for it.
    if (Random::value() <= kBonusChance) {
      if (audioManager) audioManager->PlaySfx("Bonus", 1);
      k = Random::Range(10, 16);
      if (gameplayManager) gameplayManager->PlayPlayerVfx("Bonus");
    } else {
      const int lo = static_cast<int>(collectAmountRange.x);
      const int hi = static_cast<int>(collectAmountRange.y);
      CharEquipments* e = equipments.get();
      const bool basic =
          e && ((e->currentHand == EquipmentTypeSecondary::Axe &&
                 e->currentlyEquippedHandAxeUID == CharEquipments::BASIC_AXE_UID) ||
                (e->currentHand == EquipmentTypeSecondary::PickAxe &&
                 e->currentlyEquippedHandPickaxeUID == CharEquipments::BASIC_PICKAXE_UID));
      // A tool other than the basic one raises both bounds by one: 1 and 3 become 2 and 4.
      k = basic ? Random::Range(lo, hi) : Random::Range(lo + 1, hi + 1);
    }
  }
  const int limit = maxCarry();
  // A worker finishing its source with a full back keeps what it carries: the hit adds nothing
  // rather than pushing its oldest pieces off.
  if (!isPlayer && c >= limit) return;
  int o = 0;
  // With a limit of 10, 8 carried and 5 gained, the 3 oldest go and all 5 new ones fit. With 2
  // carried and 15 gained, the overflow of 7 is cut to the 2 there are, and the gain is cut to 10.
  // An exact fit drops nothing but still shows the full-bag marker.
  if (c + k >= limit) {
    o = std::max(0, c + k - limit);
    o = std::min(o, c);  // a single hit larger than the whole back keeps only what fits
    // Going from the highest index down keeps the remaining indices valid as entries are erased.
    for (int i = o - 1; i >= 0; --i) {
      CraftResource* old = resources[static_cast<std::size_t>(i)].get();
      resources.erase(resources.begin() + i);
      if (old) {
        // The piece is detached because OrganiseBackpack places children by index; left in place
        // until its destruction, it could hold a slot.
        old->transform().SetParent(nullptr, true);
        scene().Destroy(&old->gameObject());
      }
    }
    if (isPlayer) ShowBagFullInfo();
  }
  // A single hit never carries more than fits on the back.
  k = std::min(k, limit - (c - o));
  std::shared_ptr<const Template> prefab;
  if (gameplayManager) {
    auto it = gameplayManager->resourcePrefabs.find(type);
    if (it != gameplayManager->resourcePrefabs.end()) prefab = it->second;
  }
  GameObject* pack = backpack.get();
  if (prefab && pack && k > 0) {
    Transform* islandRoot = nullptr;
    if (gameplayManager)
      if (GameObject* w = gameplayManager->world.get()) islandRoot = &w->transform();
    const Vec3 at = creatorObject.transform().position();
    Weak<CharCollector> self(this);
    for (int i = 0; i < k; ++i) {
      GameObject& o2 = Instantiate(*prefab, scene(), at, QuatIdentity(), islandRoot);
      CraftResource* piece = o2.GetComponent<CraftResource>();
      if (!piece) continue;
      piece->isMoving = true;
      piece->place = ResourcePlace::Backpack;
      // The piece counts as carried before it is launched, so another hit during the flights sees
      // the true load.
      resources.emplace_back(piece);
      if (Worker* w = worker.get()) ++w->gathered;
      // Slots continue after the pieces that were kept: 8 carried and 3 dropped leave 5, so the
      // first new piece takes slot 5.
      const int slot = c - o + i;
      Weak<CraftResource> ref(piece);
      auto launch = [self, ref, slot] {
        CharCollector* col = self.get();
        CraftResource* p = ref.get();
        GameObject* b = col ? col->backpack.get() : nullptr;
        if (!col || !p || !b) return;
        LaunchToBackpack(*p, b->transform(), slot, true, col->movingResources, col->maxCarryPerColumn);
      };
      // The first piece leaves at once and the others follow at equal intervals; with an interval
      // of 0.1 the third would leave after 0.2 seconds. Without an animation manager all of them
      // leave together.
      if (i == 0 || !animManager)
        launch();
      else
        animManager->CallAfter(launch, kLaunchInterval * static_cast<float>(i));
    }
  }
  if (isPlayer) {
    // Dropped pieces may be of another type than the one gained, so both the stone and wood counts
    // are refreshed.
    if (o > 0) {
      UpdateResourceUI(ResourceType::Stone);
      UpdateResourceUI(ResourceType::Wood);
    } else {
      UpdateResourceUI(type);
    }
  }
  OrganiseBackpack();
  if (adManager) adManager->TryShowInterstitial(false);
}

void CharCollector::CollectResource(CraftResource& piece) {
  PruneResources();
  // On a full back the piece is left untouched where it lies, and its storage is not told of any
  // removal.
  if (static_cast<int>(resources.size()) >= maxCarry()) {
    if (isPlayer) ShowBagFullInfo();
    return;
  }
  if (isPlayer && audioManager) audioManager->PlaySfx("Pop2", 1.5f);
  // The place the piece came from must be read before it is overwritten with Backpack below, since
  // it decides which storage is told and whether a worker's gathered count rises.
  if (piece.place == ResourcePlace::Storage) {
    if (Transform* parent = piece.transform().parent())
      if (CollectorLinks::storageResourceTaken) CollectorLinks::storageResourceTaken(parent->gameObject(), piece);
  } else if (piece.place == ResourcePlace::MineStorage) {
    if (Transform* cart = piece.ownerTransform.get())
      if (CollectorLinks::mineCartResourceTaken) CollectorLinks::mineCartResourceTaken(*cart, piece);
  }
  // A piece picked up from the ground or the mine is new to what the worker has gathered.
  if (Worker* w = worker.get(); w && piece.place != ResourcePlace::Storage) ++w->gathered;
  // Taken before the piece is added, so the size is the index of the first free slot: 4 carried
  // pieces give slot 4.
  const int slot = static_cast<int>(resources.size());
  piece.isMoving = true;
  resources.emplace_back(&piece);
  if (GameObject* b = backpack.get())
    LaunchToBackpack(piece, b->transform(), slot, false, movingResources, maxCarryPerColumn);
  piece.place = ResourcePlace::Backpack;
  if (isPlayer) {
    UpdateResourceUI(piece.type);
    if (static_cast<int>(resources.size()) >= maxCarry()) ShowBagFullInfo();
  }
  OrganiseBackpack();
  if (adManager) adManager->TryShowInterstitial(false);
}

void CharCollector::DropResources(GameObject& dropZone) {
  PruneResources();
  // The number delivered is how far the drop shortened the list: 5 before and 2 after count as 3.
  // The minimum keeps the unsigned subtraction from wrapping should the list come back longer.
  const std::size_t before = resources.size();
  if (CollectorLinks::dropResources) CollectorLinks::dropResources(dropZone, resources, *this);
  if (Worker* w = worker.get()) w->delivered += static_cast<int>(before - std::min(before, resources.size()));
  OrganiseBackpack();
  if (isPlayer) UpdateAllResourcesUI();
}

void CharCollector::OrganiseBackpack() {
  GameObject* b = backpack.get();
  if (!b) return;
  Transform& t = b->transform();
  // Slots follow the order of the children under the backpack, not the order of the entries in
  // resources.
  for (int j = 0; j < t.childCount(); ++j)
    if (Transform* child = t.GetChild(j)) child->setLocalPosition(SlotOffset(j));
}

// Counts live pieces only, including those still flying to the back, so the result is right even
// before dead links are pruned.
int CharCollector::ResourceCountOf(ResourceType type) const {
  int n = 0;
  for (const auto& r : resources)
    if (const CraftResource* p = r.get(); p && p->type == type) ++n;
  return n;
}

bool CharCollector::IsBackpackEmpty() const {
  for (const auto& r : resources)
    if (r.get()) return false;
  return true;
}

// Counts live links rather than taking the list's size, because this const method can't prune the
// destroyed pieces first.
bool CharCollector::IsBackpackFull() const {
  int n = 0;
  for (const auto& r : resources)
    if (r.get()) ++n;
  return n >= maxCarry();
}

// ---- coins, HUD, marker, boost

void CharCollector::GainCoin(GameObject& coinObject) {
  if (CollectorLinks::smelterCoinTaken) CollectorLinks::smelterCoinTaken(coinObject);
  Weak<GameObject> coinRef(&coinObject);
  // The coin object shrinks for 0.3 seconds before it is destroyed, but the coin is counted and
  // saved right away, without waiting for the animation.
  Tweens::Scale(coinObject.transform(), 0.0f, 0.3f).OnComplete([coinRef] {
    if (GameObject* c = coinRef.get()) c->scene().Destroy(c);
  });
  coin += 1;
  PlayerPreferences::SaveCoins(coin);
  if (gameplayManager) gameplayManager->GainCoin();
}

void CharCollector::UpdateResourceUI(ResourceType type) {
  if (uiManager) uiManager->UpdateGUIResource(type, ResourceCountOf(type));
}

void CharCollector::UpdateAllResourcesUI() {
  if (!uiManager) return;
  uiManager->SetCoin(coin);
  UpdateResourceUI(ResourceType::Wood);
  UpdateResourceUI(ResourceType::Stone);
}

void CharCollector::ShowBagFullInfo() {
  if (!isPlayer) return;
  // Cancelling the earlier hide makes each new showing last its full time instead of ending with
  // the previous one.
  if (animManager) animManager->StopCall(kBagFullTag);
  if (BagController* bag = bagFullController.get()) bag->SetActive(true);
  Weak<BagController> bagRef = bagFullController;
  if (animManager)
    animManager->CallAfter(
        [bagRef] {
          if (BagController* bag = bagRef.get()) bag->SetActive(false);
        },
        kBagFullShowTime, kBagFullTag);
}

void CharCollector::EnhancePlayer() {
  // The boost is class-wide, so it ends on time even when this character is gone by then (a new
  // island within the minute would otherwise keep it for good). A second gift while one runs starts
  // the minute again rather than stacking: the speed is always the unboosted one times the factor,
  // and exactly that comes back when the last minute is over.
  if (!speedUpRunning()) {
    // The unboosted speed is saved only when no boost runs. With a base of 1 and a factor of 2, a
    // second gift leaves the speed at 2 and the end restores 1.
    unboostedGatherSpeed = baseGatherSpeed;
    baseGatherSpeed = unboostedGatherSpeed * kEnhanceFactor;
  }
  boostEndsAt = Time::time() + kEnhanceDuration;
  const double endsAt = boostEndsAt;
  auto end = [endsAt] {
    // Each call remembers its own end time. With a duration of 60, gifts at 0 and 20 set ends of
    // 60 and 80, so the first call finds 80 and leaves the boost to the second.
    if (boostEndsAt != endsAt) return;  // a later gift runs on
    baseGatherSpeed = unboostedGatherSpeed;
    boostEndsAt = -1;
  };
  if (animManager)
    animManager->CallAfter(end, kEnhanceDuration);
  else
    Tweens::DelayedCall(kEnhanceDuration, end);
}

// ---- the bag-full marker

void BagController::Start() {
  DuoBehaviour::Start();
  if (GameObject* p = scene().FindWithTag("Player")) player = p;
  if (!color) color = gameObject().GetComponentInChildren<MeshRenderer>(true);
  gameObject().SetActive(true);
}

void BagController::Update() {
  // The lookup is repeated while no player is linked, which covers a player that appears after
  // Start.
  if (!player) player = scene().FindWithTag("Player");
  // The position is copied each frame instead of parenting the marker, so it follows the player
  // without turning with it.
  if (GameObject* p = player.get()) transform().setPosition(p->transform().position() + Offset());
}

void BagController::SetActive(bool active) {
  gameObject().SetActive(active);
  if (!active) return;
  MeshRenderer* r = color.get();
  if (!r) return;
  // Hiding the marker leaves its colour loop in place, so the loop is killed by its id here before
  // a new one starts; otherwise two would write the same colour.
  Tweens::Kill(kTweenId);
  Weak<MeshRenderer> ref(r);
  // Each cycle begins at col2 and runs to col1 within a second, then jumps back, so the start
  // colour has to be set before the tween is created.
  r->instanceMaterial().setColor(col2);
  Tweens::ColorTo(
      [ref] {
        MeshRenderer* m = ref.get();
        return m ? m->instanceMaterial().color() : Color::White();
      },
      [ref](Color c) {
        if (MeshRenderer* m = ref.get()) m->instanceMaterial().setColor(c);
      },
      col1, 1.0f, r->life())
      .SetLoops(-1, LoopType::Restart)
      .SetId(kTweenId);
}

// ---- state dump

void DumpCollector(Scene& scene, nlohmann::json& out) {
  // If several collectors are marked as the player, the last one found is reported. With none, the
  // output is left unchanged.
  CharCollector* player = nullptr;
  for (CharCollector* c : scene.FindComponents<CharCollector>())
    if (c->isPlayer) player = c;
  if (!player) return;
  out["coins"] = player->coin;
  nlohmann::json pack = nlohmann::json::object();
  for (ResourceType t : {ResourceType::Wood, ResourceType::Stone, ResourceType::Gold, ResourceType::Corn,
                         ResourceType::Apple, ResourceType::Carrot})
    pack[std::string(EnumName(t))] = player->ResourceCountOf(t);
  out["backpack"] = pack;
  out["maxCarry"] = player->maxCarry();
  BagController* marker = player->bagFullController.get();
  // This tells whether the marker is showing, not whether the back is at its limit; it can be
  // false with a full back once the marker has been hidden.
  out["bagFull"] = marker && marker->gameObject().activeInHierarchy();
  nlohmann::json g;
  GameObject* source = player->GatherSource();
  g["source"] = source ? nlohmann::json(source->name()) : nlohmann::json(nullptr);
  CharAnimator* a = player->animator.get();
  g["animation"] = std::string(EnumName(a ? a->currentAnimation : Animation::Idle));
  g["speed"] = a ? a->speed() : 1.0f;
  out["gathering"] = g;
  // The tool speeds use the same formula as StartGathering with the present levels, whereas the
  // speed under "gathering" is what the Animator plays at right now.
  out["upgrades"] = {{"carryLevel", player->carryLevel},
                     {"storageLevel", player->storageLevel},
                     {"pickaxeLevel", player->pickaxeLevel},
                     {"axeLevel", player->axeLevel},
                     {"maxCarry", player->maxCarry()},
                     {"maxStorage", player->maxStorage()},
                     {"gatherSpeed", CharCollector::baseGatherSpeed},
                     {"axeSpeed", CharCollector::baseGatherSpeed + CharCollector::extraSpeedByAxeLevel * player->axeLevel},
                     {"pickaxeSpeed", CharCollector::baseGatherSpeed +
                                          CharCollector::extraSpeedByPickaxeLevel * player->pickaxeLevel},
                     {"speedUp", CharCollector::speedUpRunning()}};
}

// Pieces lying where a character can pick them up by walking into them: on the ground, in a storage's
// lanes, on a mine's pile (not those in flight).
void DumpPiecesOnGround(Scene& scene, nlohmann::json& out) {
  nlohmann::json list = nlohmann::json::array();
  for (CraftResource* r : scene.FindComponents<CraftResource>()) {
    // The tag is checked as well because OnTriggerEnter picks up only objects that carry it.
    if (!r->IsPickable() || !r->gameObject().activeInHierarchy() || !r->gameObject().CompareTag("CraftResource")) continue;
    const Vec3 p = r->transform().position();
    list.push_back({{"kind", std::string(EnumName(r->type))},
                    {"place", std::string(EnumName(r->place))},
                    {"position", {p.x, p.y, p.z}}});
  }
  out["piecesOnGround"] = std::move(list);
}

}  // namespace av
