/*
 * Flies resource pieces along arcs to a backpack, a buyer, a storage slot or a structure. A launch
 * stores the start pose, the target and the kind of landing in the piece itself and adds a weak
 * handle to the caller's list. MoveCollectedParts reads those fields to move the piece, and on a
 * later step to choose its landing, clear its flags and drop its entry. The flags decide which
 * space the piece moves in, so they must stay untouched during a flight.
 */
#include "character/craft_resource.h"

#include <cmath>

#include "platform/physics/physics.h"
#include "platform/scene/random.h"
#include "services/audio_manager.h"

namespace av {

namespace {

// Normalised linear interpolation along the shorter way round.
Quat Nlerp(const Quat& a, Quat b, float t) {
  // q and -q are the same rotation; flipping one when the dot product is negative avoids the long
  // way round.
  if (glm::dot(a, b) < 0) b = -b;
  Quat r = a * (1 - t) + b * t;
  const float len = glm::length(r);
  // A zero start quaternion, the default of moveStartRotation, leaves nothing to normalise at t =
  // 0, so the target rotation is used instead of dividing by zero.
  if (len < 1e-6f) return glm::normalize(b);
  return r / len;
}

void ClearFlightFlags(CraftResource& r) {
  // PrepareToMove does not reset isMovingToBuilding, so a flag left over from a building flight
  // would send the next ordinary flight down the building path.
  r.isMoving = false;
  r.isMovingToBuilding = false;
  r.isTransformParent = false;
  r.moveBySide = false;
  r.destroyOnDestination = false;
}

// One frame of flight for a piece whose progress is below 1.
void Advance(CraftResource& r, Transform& target, float deltaTime, const FlightContext& ctx) {
  // Capped at 1, where the piece is still drawn once before it lands. At speed 1.5 and steps of
  // 0.1 s, the seventh step reaches 1 and the eighth call lands it.
  const float p = std::min(r.movingProgress + deltaTime * ctx.resourceMoveSpeed, 1.0f);
  r.movingProgress = p;
  Vec3 goal;
  if (r.isMovingToBuilding)
    goal = r.localPos;
  else if (r.isTransformParent)
    goal = r.posOffset;
  else
    goal = target.TransformPoint(r.posOffset);
  const float t = Clamp01(p);
  const float arc = FlightArc(p, ctx.resourceMoveArcHeight);
  // Start and goal share one space: the parent's for an attached piece, the world's otherwise. The
  // world goal is worked out anew each step, so the piece keeps up with a target that walks.
  Vec3 pos = r.moveStartPos + (goal - r.moveStartPos) * t;
  pos.y += arc;
  if (r.moveBySide) pos.x += arc;

  Transform& self = r.transform();
  if (!r.isMovingToBuilding && !r.constructionObject) {
    const Vec3 towards = target.position() - self.position();
    // Skipped when the piece is practically on the target, where there is no direction to look in.
    if (glm::dot(towards, towards) > 1e-12f) self.LookAt(target.position());
  }
  std::optional<Quat> rotation;
  if (r.localRotation) rotation = Nlerp(r.moveStartRotation, *r.localRotation, p);
  std::optional<Vec3> scale;
  if (r.localScale) scale = r.moveStartScale + (*r.localScale - r.moveStartScale) * t;

  // Only attached pieces take the blended rotation and scale. A detached one keeps facing its
  // target until the landing sets its rotation.
  if (r.isTransformParent || r.isMovingToBuilding) {
    self.setLocalPosition(pos);
    if (rotation) self.setLocalRotation(*rotation);
    if (scale) self.setLocalScale(*scale);
    // The block travels with the piece and grows in step with it: at t = 0.25 it has a quarter of
    // constructionScale.
    if (GameObject* block = r.constructionObject.get()) {
      block->transform().setLocalPosition(pos);
      block->transform().setLocalScale(r.constructionScale * t);
    }
  } else {
    self.setPosition(pos);
  }
}

void LandInBuilding(CraftResource& r, Transform& target, const FlightContext& ctx) {
  if (ctx.audioManager) {
    if (r.type == ResourceType::Wood)
      ctx.audioManager->PlaySfx("WoodPlace", 0.5f);
    else if (r.type == ResourceType::Stone)
      ctx.audioManager->PlaySfx("StonePlace", 1);
  }
  // About one landing in five leaves a puff, at half to one and a half times its own size. The
  // random number is drawn even when there is no effect to show.
  if (Random::value() <= 0.2f && ctx.constructionVFX) {
    Scene& scene = r.gameObject().scene();
    GameObject& vfx = Instantiate(*ctx.constructionVFX, scene, r.transform().position(), QuatIdentity());
    vfx.transform().setLocalScale(vfx.transform().localScale() * Random::Range(0.5f, 1.5f));
    scene.Destroy(&vfx, 3);
  }
  if (ctx.updateCraftingStatus) {
    // Completing the structure may take the piece or the structure away with it.
    Weak<CraftResource> piece(&r);
    ctx.updateCraftingStatus(target.gameObject());
    // The handle is tested first, because r must not be touched once the piece is gone.
    if (!piece || r.gameObject().destroyed()) return;
  }
  Transform& self = r.transform();
  self.setLocalPosition(r.localPos);
  if (r.localScale) self.setLocalScale(*r.localScale);
  if (r.localRotation) self.setLocalRotation(*r.localRotation);
}

}  // namespace

bool CraftResource::IsPickable() const {
  if (isMoving) return false;
  return place == ResourcePlace::Ground || place == ResourcePlace::Storage || place == ResourcePlace::MineStorage;
}

void CraftResource::Awake() {
  pickupVolume = GetComponent<Collider>();
  // Sets the collider right at once instead of leaving it in its template state until the first
  // LateUpdate.
  LateUpdate();
}

void CraftResource::LateUpdate() {
  Collider* volume = pickupVolume.get();
  if (!volume) return;
  const bool pickable = IsPickable();
  if (volume->enabled() != pickable) volume->setEnabled(pickable);
}

void CraftResource::PrepareToMove(Transform& parent, Vec3 offset, bool bySide, bool changeTransformDirectly,
                                  std::optional<Quat> rotation, bool destroyAtEnd) {
  Transform& self = transform();
  if (changeTransformDirectly) {
    // Attaching comes before the start pose is read, so that moveStartPos is in the parent's space
    // like the goal.
    self.SetParent(&parent, true);
    isTransformParent = true;
  }
  isMoving = true;
  targetTransform = Weak<Transform>(&parent);
  movingProgress = 0;
  moveStartPos = changeTransformDirectly ? self.localPosition() : self.position();
  moveStartRotation = self.localRotation();
  moveStartScale = self.localScale();
  localRotation = rotation;
  posOffset = offset;
  moveBySide = bySide;
  destroyOnDestination = destroyAtEnd;
}

void CraftResource::PrepareMoveToBuilding(Transform& parent, Vec3 pos, Vec3 scale, Quat rotation,
                                          GameObject* block) {
  Transform& self = transform();
  self.SetParent(&parent, true);
  isMoving = true;
  targetTransform = Weak<Transform>(&parent);
  isMovingToBuilding = true;
  movingProgress = 0;
  moveStartPos = self.localPosition();
  moveStartScale = self.localScale();
  moveStartRotation = self.localRotation();
  localPos = pos;
  localScale = scale;
  localRotation = rotation;
  if (block) {
    constructionObject = Weak<GameObject>(block);
    // Must be read while the block still has its full size, because LaunchToBuilding shrinks it to
    // zero right after this call.
    constructionScale = block->transform().localScale();
  }
}

// A parabola: p = 0.25 gives 1 - 4 * 0.0625 = 0.75 of the height, so 1.125 for a height of 1.5.
float FlightArc(float p, float height) { return (1 - 4 * (p - 0.5f) * (p - 0.5f)) * height; }

Vec3 BackpackSlotOffset(int slot, int perColumn) {
  // Slot 18 with 16 per column is row 2 of column 1, so y is 0.30 and z is -0.15. perColumn must
  // not be 0.
  return {0, static_cast<float>(slot % perColumn) * 0.15f, static_cast<float>(slot / perColumn) * -0.15f};
}

void MoveCollectedParts(CraftResourceList& moving, float deltaTime, const FlightContext& ctx) {
  // An index is used because the landing callbacks may change the list, which would invalidate an
  // iterator.
  std::size_t i = 0;
  while (i < moving.size()) {
    CraftResource* r = moving[i].get();
    Transform* target = r ? r->targetTransform.get() : nullptr;
    if (!r || r->gameObject().destroyed() || !target) {
      // The next entry moves into position i, so i stays where it is.
      moving.erase(moving.begin() + static_cast<std::ptrdiff_t>(i));
      continue;
    }
    if (r->isMoving && r->movingProgress < 1) {
      Advance(*r, *target, deltaTime, ctx);
      ++i;
      continue;
    }
    // Landing: the progress reached 1 on an earlier frame, or the piece was never marked moving.
    const Weak<CraftResource> handle = moving[i];
    if (r->destroyOnDestination) {
      ClearFlightFlags(*r);
      r->gameObject().scene().Destroy(&r->gameObject());
    } else if (r->isMovingToBuilding) {
      LandInBuilding(*r, *target, ctx);
    } else {
      Transform& self = r->transform();
      // A backpack piece flew unattached and joins its target only here. SetParent keeps the world
      // pose, so the local pose has to be written after it.
      self.SetParent(target, true);
      self.setLocalPosition(r->posOffset);
      self.setLocalRotation(r->localRotation.value_or(QuatIdentity()));
      if (ctx.organiseBackpack) ctx.organiseBackpack();
    }
    // Goes through the handle because a callback may have destroyed the piece.
    if (CraftResource* still = handle.get()) ClearFlightFlags(*still);
    // The call-outs above may have changed the list or removed the piece; drop its entry wherever it
    // now is (an emptied entry would be dropped anyway).
    for (std::size_t j = 0; j < moving.size(); ++j)
      if (!moving[j] || moving[j].get() == r) {
        moving.erase(moving.begin() + static_cast<std::ptrdiff_t>(j));
        // Removing an entry ahead of i shifts the rest down by one. Removing the one at i already
        // brings the next entry there.
        if (j < i) --i;
        break;
      }
  }
}

void LaunchToBackpack(CraftResource& piece, Transform& backpack, int slot, bool sideArc, CraftResourceList& moving,
                      int perColumn) {
  piece.place = ResourcePlace::Backpack;
  // Flies unattached, so it follows the moving back through the world, and takes the identity
  // rotation on landing.
  piece.PrepareToMove(backpack, BackpackSlotOffset(slot, perColumn), sideArc, false, QuatIdentity(), false);
  moving.emplace_back(&piece);
}

void LaunchToMarket(CraftResource& piece, Transform& buyer, CraftResourceList& moving) {
  // Attached to the buyer and aimed at its origin. The piece is destroyed on arrival, so it needs
  // no final rotation.
  piece.PrepareToMove(buyer, vec3::zero, false, true, std::nullopt, true);
  moving.emplace_back(&piece);
}

void LaunchToStorage(CraftResource& piece, Transform& dropZone, Vec3 slotOffset, CraftResourceList& moving) {
  piece.place = ResourcePlace::Storage;
  piece.PrepareToMove(dropZone, slotOffset, false, true, Euler(0, 90, 0), false);
  moving.emplace_back(&piece);
}

void LaunchToBuilding(CraftResource& piece, Transform& structure, GameObject& block, bool isStatue,
                      CraftResourceList& moving) {
  piece.place = ResourcePlace::Structure;
  const Transform& b = block.transform();
  piece.PrepareMoveToBuilding(structure, b.localPosition(), b.localScale(), b.localRotation(),
                              isStatue ? &block : nullptr);
  // The block's real scale is already stored in the piece, so it can be set to zero here. It must
  // be zero before the block is shown, or it would appear at full size for a moment.
  if (isStatue) {
    piece.localScale = vec3::zero;
    block.transform().setLocalScale(vec3::zero);
    block.SetActive(true);
  }
  moving.emplace_back(&piece);
}

}  // namespace av
