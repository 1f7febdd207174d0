#pragma once
// The character's animation selector: maps the game's animations to the trigger names of the
// character's clips and decides which requests may interrupt the one playing.
#include <map>
#include <set>
#include <string>

#include "core/duo_behaviour.h"
#include "core/types.h"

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

// The parameter set the selector drives: triggers set and not yet consumed, bools and integers.
struct AnimatorParameters {
  std::set<std::string> triggers;
  std::map<std::string, bool> bools;
  std::map<std::string, int> ints;
  int triggerCount = 0;  // SetTrigger calls so far
  void SetTrigger(const std::string& n) {
    triggers.insert(n);
    ++triggerCount;
  }
  void ResetTrigger(const std::string& n) { triggers.erase(n); }
};

class CharAnimator : public DuoBehaviour {
 public:
  AnimatorParameters animator;
  Animation currentAnimation = Animation::Idle;
  AV_FIELDS(CharAnimator, currentAnimation)

  CharAnimator();
  const std::map<Animation, AnimationModel>& animations() const { return animations_; }

  // Requests `animation`; `level` -1 means no level. A non-interruptible current animation is left
  // only by a request with `interrupt`; repeating the current request does nothing.
  void SetAnimation(Animation animation, int level, bool active, bool interrupt);

 private:
  std::map<Animation, AnimationModel> animations_;
};

}  // namespace av
