#pragma once
// Touch-drag walking of the player: the finger's offset from a trailing drag anchor gives the
// heading; while the finger is held the character (or the mount it rides) walks along it. Also the
// ground probe and fall, the fall-off death, the animation choice and the final freeze.
#include <optional>

#include "core/duo_behaviour.h"
#include "core/types.h"
#include "platform/scene/registry.h"
#include "platform/scene/weak.h"

namespace av {

class Rigidbody;
class Collider;
class CapsuleCollider;
struct Collision;
class CharAnimator;
class CharCollector;
class CharInteractor;
class Mount;
class Transform;

// One pointer reading, in screen pixels: what the frame step needs from the input.
struct PointerSample {
  bool down = false;  // went down this frame
  bool held = false;
  Vec2 position{0, 0};
};

// The drag geometry on its own: anchor, last position and heading, advanced by one pointer reading.
struct DragState {
  Vec2 touchStartPosition{-1, -1};
  Vec2 touchPosition{-1, -1};
  float rotation = 0;
  // Returns whether the pointer is held. `radius` is the drag radius in pixels.
  bool Advance(const PointerSample& p, float radius);
};

class CharMovement : public DuoBehaviour {
 public:
  static constexpr float defaultMoveSpeed = 3.75f;
  static constexpr float remountCd = 0.6f;
  // Riding: where the character sits in the saddle, how long it takes to get there, its capsule
  // while seated; how long the mount takes to step aside at a dismount.
  static constexpr Vec3 kSaddleOffset{0.14f, -0.17f, 0};
  static constexpr float kSaddleTime = 0.3f;
  static constexpr float kRidingColliderHeight = 2.2f;
  static constexpr float kRidingColliderY = 0.3f;
  static constexpr float kStepAsideTime = 0.5f;

  float touchWidthPercent = 30;
  float gravity = 0.5f;
  Vec2 touchStartPosition{-1, -1};
  Vec2 touchPosition{-1, -1};
  float activeMoveSpeed = defaultMoveSpeed;
  float rotation = 0;
  bool isTouching = false;
  Weak<Rigidbody> mountRigidbody;
  Weak<Rigidbody> rigidbody;
  Weak<CharAnimator> animator;
  Weak<CharCollector> collector;  // this object's, else the first among its children
  Weak<CharInteractor> interactor;  // the player's hand-overs: building and selling poses
  Weak<CapsuleCollider> collider;
  float mountSpeed = 0;
  Weak<GameObject> activeMountObject;
  bool isMounted = false;
  Weak<av::Mount> activeMount;
  float savedColliderHeight = 0;
  float savedColliderY = 0;
  bool isSeeding = false;
  bool isDigging = false;
  bool shouldMountFollow = false;
  bool movementDisabled = false;
  AV_FIELDS(CharMovement, touchWidthPercent, gravity, activeMoveSpeed, shouldMountFollow)

  void Start() override;
  void Update() override;
  void FixedUpdate() override;
  // Contacts with the ground ("Platform") the body is touching.
  void OnCollisionEnter(const Collision& c) override;
  void OnCollisionExit(const Collision& c) override;

  // Freezes the character for the rest of the island.
  void StopAll();

  // Climbs into `saddle` of `mount` and rides it from now on: the mount's body moves by the finger
  // at the mount's speed, the character's own body is gone. Nothing when already riding.
  void Mount(Transform& saddle, av::Mount& mount);
  // Gets off: the mount steps aside (to `horsePosition` when given, else about a unit to +x and -z)
  // and the character stands on its own body again. Nothing when on foot.
  void Dismount(std::optional<Vec3> horsePosition);

  // Reads the primary pointer; starts the game on the first press in the main menu.
  bool ProcessTouch();
  bool ProcessTouch(const PointerSample& p);

 private:
  friend struct CharMovementAccess;  // tests
  void Move();
  void UpdateMoveAnimation();
  void StopMovement();
  bool IsFalling() const;
  // The body touches the ground (a contact with a "Platform" collider).
  bool TouchesGround();
  Rigidbody* ActiveBody() const;

  std::vector<Weak<Collider>> groundContacts_;
};

}  // namespace av
