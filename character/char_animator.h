#pragma once
// The character's animation selector: maps the game's animations to the trigger names of the
// character's clips and decides which requests may interrupt the one playing. It drives the
// Animator on its own object, or the first one among its children (the character's model).
#include <map>
#include <string>

#include "core/duo_behaviour.h"
#include "core/types.h"
#include "platform/anim/anim.h"
#include "platform/scene/weak.h"

namespace av {

struct AnimationModel {
  AnimationModel(std::string name, bool state, bool noninterruptable, bool resetWhenTriggeredAgain)
      : animName(std::move(name)),
        isState(state),
        isNoninterruptable(noninterruptable),
        shouldResetWhenTriggeredAgain(resetWhenTriggeredAgain) {}
  std::string animName;
  bool isState = false;
  bool isNoninterruptable = false;
  bool shouldResetWhenTriggeredAgain = false;
};

class CharAnimator : public DuoBehaviour {
 public:
  Weak<Animator> animator;
  Animation currentAnimation = Animation::Idle;
  AV_FIELDS(CharAnimator, currentAnimation)

  CharAnimator();
  // Takes the Animator of this object, else the first one among the children.
  void Awake() override;

  const std::map<Animation, AnimationModel>& animations() const { return animations_; }

  // Requests `animation`; `level` -1 means no level. A non-interruptible current animation is left
  // only by a request with `interrupt`; repeating the current request does nothing.
  void SetAnimation(Animation animation, int level, bool active, bool interrupt);

  // Playback speed of the character's clips (gathering swings faster with better tools; 1 is the
  // clips' own pace). Without an Animator the speed reads 1 and setting it does nothing.
  void SetSpeed(float speed);
  float speed() const;

 private:
  std::map<Animation, AnimationModel> animations_;
};

}  // namespace av
