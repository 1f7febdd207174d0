/*
 * Keeps a table of animations and turns requests into Animator parameter changes. The constructor
 * fills the table, Awake finds the Animator, and SetAnimation checks each request against the
 * current animation before recording and firing it. Without an Animator a request is dropped and
 * currentAnimation stays as it was.
 */
#include "character/char_animator.h"

namespace av {

CharAnimator::CharAnimator() {
  struct Row {
    Animation a;
    const char* name;
    bool noninterruptable;
  };
  static constexpr Row rows[] = {
      {Animation::Idle, "Idle", false},       {Animation::Run, "Running", false},
      {Animation::Building, "Building", false}, {Animation::Victory, "Victory", false},
      {Animation::Selling, "Selling", false}, {Animation::Digging, "Digging", false},
      {Animation::Seeding, "Seeding", false}, {Animation::Ride, "Mounted", true},
      {Animation::Mine, "Mining", true},      {Animation::CutWood, "Logging", true},
      {Animation::Dance, "Dance", false},
  };
  // Every row is a trigger rather than a state, and none fires again when requested twice in a
  // row.
  for (const Row& r : rows) animations_.emplace(r.a, AnimationModel(r.name, false, r.noninterruptable, false));
}

void CharAnimator::Awake() {
  Animator* a = gameObject().GetComponent<Animator>();
  if (!a) a = gameObject().GetComponentInChildren<Animator>(true);
  animator = a;
}

void CharAnimator::SetAnimation(Animation animation, int level, bool active, bool interrupt) {
  Animator* anim = animator.get();
  if (!anim) return;
  auto req = animations_.find(animation);
  if (req == animations_.end()) return;
  auto cur = animations_.find(currentAnimation);
  // While "Mining" plays, a plain request for Idle ends here; CharCollector::StopGathering gets
  // through because it passes interrupt as true.
  if (cur != animations_.end() && cur->second.isNoninterruptable && !interrupt) return;
  const bool curIsState = cur != animations_.end() && cur->second.isState;
  if (!curIsState && !req->second.isState) {
    if (animation == currentAnimation && !req->second.shouldResetWhenTriggeredAgain) return;
    // A trigger the Animator has not consumed yet would otherwise still fire after the new one.
    if (cur != animations_.end()) anim->ResetTrigger(cur->second.animName);
  }
  currentAnimation = animation;
  if (!req->second.isState) {
    anim->SetTrigger(req->second.animName);
  } else if (level == -1) {
    anim->SetBool(req->second.animName, active);
  } else {
    anim->SetInteger(req->second.animName, level);
  }
}

void CharAnimator::SetSpeed(float s) {
  if (Animator* a = animator.get()) a->speed = s;
}

float CharAnimator::speed() const {
  const Animator* a = animator.get();
  return a ? a->speed : 1.0f;
}

}  // namespace av
