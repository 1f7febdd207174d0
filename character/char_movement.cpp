/*
 * Turns a held pointer into a heading and drives whichever rigidbody currently carries the
 * character. Update samples the pointer and leaves isTouching and rotation behind; FixedUpdate
 * reads them to set the velocity and pick the animation, or stops the body outside the InGame
 * state. Mounting swaps the driven body: the character's own Rigidbody is destroyed and the
 * mount's is used until Dismount adds a new one. Start has to run first, because it fills the
 * component handles the other methods use.
 */
#include "character/char_movement.h"

#include "character/char_collector.h"

#include <algorithm>
#include <cmath>

#include "character/char_animator.h"
#include "character/char_interactor.h"
#include "character/mount.h"
#include "core/game_play_manager.h"
#include "platform/input/input.h"
#include "platform/input/screen.h"
#include "platform/physics/physics.h"
#include "platform/scene/random.h"
#include "platform/sdk/publisher.h"
#include "platform/tween/tween.h"
#include "services/audio_manager.h"
#include "ui/gui_manager.h"

namespace av {

bool DragState::Advance(const PointerSample& p, float radius) {
  if (p.down) {
    touchStartPosition = p.position;
    touchPosition = p.position;
  }
  // A released pointer changes nothing, so the last heading survives until the next drag.
  if (!p.held) return false;
  touchPosition = p.position;
  const float R = radius;
  const float nx = (touchPosition.x - touchStartPosition.x) / R;
  const float ny = (touchPosition.y - touchStartPosition.y) / R;
  // Each axis saturates at one radius: with R = 100 an offset of (300, 100) becomes (1, 1), a
  // heading of 45.
  const float cx = std::clamp(nx, -1.0f, 1.0f);
  const float cy = std::clamp(ny, -1.0f, 1.0f);
  // The swapped atan2 arguments measure clockwise from screen up, so right is 90. Adding 360
  // before fmod keeps the result in 0 to 360: left comes out of atan2 as -90 and ends as 270.
  const float heading = std::fmod(360.0f + std::atan2(cx, cy) * 57.29578f, 360.0f);
  const Vec2 d = touchPosition - touchStartPosition;
  // Past half a radius the anchor trails the finger, so turning back needs only a short movement.
  // With R = 100 and a drag of (60, 0), cx is 0.6 and the new anchor lies 15 pixels behind the
  // finger. The heading above was still taken from the old anchor.
  if (std::sqrt(d.x * d.x + d.y * d.y) > R * 0.5f)
    touchStartPosition = touchPosition - Vec2(R * cx * 0.25f, R * cy * 0.25f);
  // A finger resting on its anchor would read as heading 0, so the previous heading is kept
  // instead.
  if (nx != 0 && ny != 0) rotation = heading;
  return true;
}

void CharMovement::Start() {
  LoadManagers();
  rigidbody = GetComponent<Rigidbody>();
  animator = GetComponent<CharAnimator>();
  collector = GetComponent<CharCollector>();
  if (!collector) collector = gameObject().GetComponentInChildren<CharCollector>(true);
  collider = GetComponent<CapsuleCollider>();
  interactor = GetComponent<CharInteractor>();
}

void CharMovement::Update() { isTouching = ProcessTouch(); }

bool CharMovement::ProcessTouch() {
  PointerSample p;
  p.down = Input::GetMouseButtonDown(0);
  p.held = Input::GetMouseButton(0);
  const Vec3 m = Input::mousePosition();
  p.position = Vec2(m.x, m.y);
  return ProcessTouch(p);
}

bool CharMovement::ProcessTouch(const PointerSample& p) {
  // The press that starts the game is not used up here: it goes on to set the drag anchor, so the
  // same touch can begin the walk.
  if (p.down && gameplayManager && uiManager && gameplayManager->state == SceneState::MainMenu &&
      uiManager->guiActiveState == UIState::MainMenu)
    gameplayManager->StartGame();
  // The radius is a share of the screen width, 324 pixels on a screen 1080 wide at the default 30
  // percent.
  DragState d{touchStartPosition, touchPosition, rotation};
  const bool held = d.Advance(p, touchWidthPercent * static_cast<float>(Screen::width()) / 100.0f);
  touchStartPosition = d.touchStartPosition;
  touchPosition = d.touchPosition;
  rotation = d.rotation;
  return held;
}

// May return null, for instance when the mount has no Rigidbody; Move then turns the character but
// sets no velocity.
Rigidbody* CharMovement::ActiveBody() const {
  if (activeMountObject) return mountRigidbody.get();
  return rigidbody.get();
}

void CharMovement::FixedUpdate() {
  if (movementDisabled) return;
  if (!gameplayManager || gameplayManager->state != SceneState::InGame) {
    StopMovement();
    return;
  }
  Move();
  UpdateMoveAnimation();
  // The guard above has already proved gameplayManager set. The height is the character's own,
  // which also works while riding because it is then a child of the saddle.
  if (transform().position().y < -2) gameplayManager->Die();
}

void CharMovement::Move() {
  const Quat facing = Euler(0, rotation, 0);
  // The mount turns first because it carries the rider along; in the other order its turn would be
  // added on top of the rider's heading.
  if (GameObject* mount = activeMountObject.get()) mount->transform().setRotation(facing);
  transform().setRotation(facing);
  Rigidbody* body = ActiveBody();
  if (!body) return;
  const Vec3 v = body->velocity();
  float hx = 0, hz = 0;
  if (isTouching) {
    const float speed = isMounted ? mountSpeed : activeMoveSpeed;
    // Heading 0 points along +z and 90 along +x, matching the facing set above: speed 3.75 at 90
    // gives hx 3.75 and hz 0.
    const float rad = rotation * 3.14159265358979f / 180.0f;
    hx = speed * std::sin(rad);
    hz = speed * std::cos(rad);
  }
  // Walking stops any gathering; standing still lets the collector start on what it touches.
  if (CharCollector* c = collector.get()) c->SetMoving(isTouching);
  // Standing needs the ground under the feet (the probe) and touching the body: ground merely within
  // the probe's reach (the body was lifted off by a slanted collider it brushed, or walked off a low
  // step) is fallen onto, instead of holding the character in the air for the rest of the walk. The
  // contacts are the character's own body's, so a mount's body goes by the probe alone.
  const bool falling = IsFalling() || (body == rigidbody.get() && !TouchesGround());
  // The horizontal part is rewritten each step, so letting go stops the walk at once. gravity is
  // subtracted per fixed step, not per second: at 0.5, three falling steps from rest give a
  // vertical speed of -1.5.
  body->setVelocity(Vec3(hx, falling ? v.y - gravity : 0.0f, hz));
}

bool CharMovement::IsFalling() const {
  // Looks at every hit within 0.1 below the origin, so a collider that is not ground cannot hide a
  // platform behind it.
  for (const RaycastHit& hit : Physics::RaycastAll(transform().position(), Vec3(0, -1, 0), 0.1f))
    if (hit.gameObject && hit.gameObject->CompareTag("Platform")) return false;
  return true;
}

bool CharMovement::TouchesGround() {
  // Prunes before answering instead of relying on an exit call: a destroyed or disabled platform
  // left in the list would count as ground and hold the character in the air.
  std::erase_if(groundContacts_, [](const Weak<Collider>& w) {
    const Collider* c = w.get();
    return !c || !c->isActiveAndEnabled();
  });
  return !groundContacts_.empty();
}

void CharMovement::OnCollisionEnter(const Collision& c) {
  if (!c.collider || !c.gameObject || !c.gameObject->CompareTag("Platform")) return;
  // Each collider is kept once. On a seam between two platforms, leaving one still leaves the
  // other in the list, so the character stays grounded.
  for (const Weak<Collider>& w : groundContacts_)
    if (w.get() == c.collider) return;
  groundContacts_.emplace_back(c.collider);
}

void CharMovement::OnCollisionExit(const Collision& c) {
  std::erase_if(groundContacts_, [&](const Weak<Collider>& w) { return !w.get() || w.get() == c.collider; });
}

void CharMovement::UpdateMoveAnimation() {
  CharAnimator* anim = animator.get();
  if (!anim) return;
  // Riding overrides the character's own activities: the mount shows the movement and the rider
  // stays in Idle.
  const bool riding = static_cast<bool>(activeMountObject);
  av::Mount* mount = riding ? activeMount.get() : nullptr;
  if (isTouching) {
    if (riding) {
      if (mount) mount->UpdateAnimation(true);
      anim->SetAnimation(Animation::Idle, -1, true, false);
    }
    else if (isSeeding)
      anim->SetAnimation(Animation::Seeding, -1, true, false);
    else
      anim->SetAnimation(Animation::Run, -1, true, true);
    return;
  }
  if (riding) {
    if (mount) mount->UpdateAnimation(false);
    anim->SetAnimation(Animation::Idle, -1, true, false);
    return;
  }
  // On foot and standing, the first match wins: building, selling, seeding, then digging. Of these
  // only seeding also shows while walking.
  Animation a = Animation::Idle;
  const CharInteractor* i = interactor.get();
  if (i && i->isConstructing)
    a = Animation::Building;
  else if (i && i->activeBuyer)
    a = Animation::Selling;
  else if (isSeeding)
    a = Animation::Seeding;
  else if (isDigging)
    a = Animation::Digging;
  anim->SetAnimation(a, -1, true, false);
}

void CharMovement::StopMovement() {
  // While riding, the character's own body does not exist, so only the mount is stopped and the
  // rider's animation is left alone.
  if (isMounted && activeMount) {
    if (Rigidbody* b = mountRigidbody.get()) {
      b->setVelocity(Vec3(0, 0, 0));
      b->setAngularVelocity(Vec3(0, 0, 0));
    }
    activeMount->UpdateAnimation(false);
    return;
  }
  if (Rigidbody* b = rigidbody.get()) {
    b->setVelocity(Vec3(0, 0, 0));
    b->setAngularVelocity(Vec3(0, 0, 0));
  }
  if (CharAnimator* anim = animator.get()) anim->SetAnimation(Animation::Idle, -1, true, false);
}

void CharMovement::StopAll() {
  // From now on FixedUpdate returns at once, so the pose set by StopMovement below is not replaced
  // by UpdateMoveAnimation.
  movementDisabled = true;
  Rigidbody* b = isMounted ? mountRigidbody.get() : rigidbody.get();
  if (b) b->isKinematic = true;
  StopMovement();
}

// ---- riding

void CharMovement::Mount(Transform& saddle, av::Mount& mount) {
  if (isMounted) return;
  isMounted = true;
  if (CharCollector* c = collector.get()) c->StopGathering(nullptr);
  activeMount = &mount;
  mount.Mounted();
  if (audioManager) audioManager->PlaySfx("Mounted", 1);
  if (CharAnimator* anim = animator.get()) anim->SetAnimation(Animation::Ride, -1, true, false);

  activeMountObject = &mount.gameObject();
  mountRigidbody = mount.GetComponent<Rigidbody>();
  if (Rigidbody* b = mountRigidbody.get()) {
    b->constraints = RigidbodyConstraints::FreezeRotation;
    // A flying mount keeps the height it was mounted at, whatever the fall speed says.
    if (mount.canFly) b->constraints = b->constraints | RigidbodyConstraints::FreezePositionY;
  }
  // The rider is carried by its parent from here on. The handle is cleared at once so that no
  // later step drives the removed body.
  if (Rigidbody* own = rigidbody.get()) scene().Destroy(own);
  rigidbody.reset();

  // The world pose is kept, so the tween below starts from where the character stood.
  transform().SetParent(&saddle, true);
  mountSpeed = mount.speed;
  CapsuleCollider* cap = collider.get();
  if (cap) {
    // Dismount restores these two values, so they must be read before the riding size is written.
    savedColliderHeight = cap->height;
    savedColliderY = cap->center.y;
    cap->height = kRidingColliderHeight;
    cap->center.y = kRidingColliderY;
    // The seated capsule reaches below the feet: on the way up into the saddle it would sink into
    // the ground and shove the mount aside, so it joins the mount's body once the rider sits.
    cap->setEnabled(false);
  }
  // The tween may finish after the character is gone or has dismounted, hence the weak handle and
  // the isMounted check.
  Weak<CharMovement> self(this);
  Tweens::LocalMove(transform(), kSaddleOffset, kSaddleTime).OnComplete([self] {
    CharMovement* m = self.get();
    if (!m || !m->isMounted) return;
    if (CapsuleCollider* c = m->collider.get()) c->setEnabled(true);
  });
  if (gameplayManager && gameplayManager->isHapticActive)
    if (Publisher* pub = GamePublisher()) pub->haptics.PlaySoftImpact();
}

void CharMovement::Dismount(std::optional<Vec3> horsePosition) {
  if (!isMounted) return;
  isMounted = false;
  if (CharAnimator* anim = animator.get()) anim->SetAnimation(Animation::Idle, -1, true, true);
  av::Mount* mount = activeMount.get();
  if (mount) mount->UpdateAnimation(false);

  if (GameObject* m = activeMountObject.get()) {
    const Vec3 at = m->transform().position();
    // Without a given position, a mount at (5, 0, 5) ends with x between 5.8 and 6.2 and z between
    // 3.8 and 4.2, at the same height.
    const Vec3 target = horsePosition ? *horsePosition
                                      : Vec3(at.x + Random::Range(0.8f, 1.2f), at.y, at.z - Random::Range(0.8f, 1.2f));
    Tweens::Move(m->transform(), target, kStepAsideTime);
  }
  if (CapsuleCollider* cap = collider.get()) {
    cap->height = savedColliderHeight;
    cap->center.y = savedColliderY;
    cap->setEnabled(true);
  }
  Rigidbody& body = gameObject().AddComponent<Rigidbody>();
  // Move applies its own fall through the velocity, so engine gravity would add a second one.
  body.useGravity = false;
  body.constraints = RigidbodyConstraints::FreezeRotation;
  body.interpolation = RigidbodyInterpolation::Interpolate;
  body.setVelocity(Vec3(0, 0, 0));
  rigidbody = &body;

  // A climb still running must end before the character leaves the saddle: without a parent, its
  // local target would be a point near the world origin.
  Tweens::Kill(transform());
  transform().SetParent(nullptr, true);

  activeMountObject.reset();
  // Holds the parked mount against pushes. Mount overwrites these constraints at the next ride.
  if (Rigidbody* b = mountRigidbody.get()) b->constraints = RigidbodyConstraints::FreezeAll;
  mountRigidbody.reset();
  if (mount) mount->Dismounted();
  activeMount.reset();
}

}  // namespace av
