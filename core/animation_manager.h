#pragma once
// The delayed-call scheduler: run an action after some seconds of game time, optionally under a
// global numeric tag that lets a caller cancel (StopCall) the pending call.
#include <functional>
#include <map>
#include <optional>

#include "core/duo_behaviour.h"
#include "platform/time/routine.h"

namespace av {

class AnimationManager : public DuoBehaviour {
 public:
  // Pending tagged calls. An untagged call is never entered.
  std::map<int, RoutineHandle> activeCoroutines;

  void Awake() override;

  // Runs `callThis` (may be empty) after `delayTime` seconds of scaled game time. A delay of zero or
  // less runs it before this returns. A tag replaces the handle stored under it without stopping the
  // older call, which still runs and then frees the tag.
  void CallAfter(std::function<void()> callThis, float delayTime, std::optional<int> tag = std::nullopt);
  // Cancels the call stored under `tag`, if any.
  void StopCall(int tag);

 private:
  Routine CallRoutine(std::function<void()> callThis, float delayTime, std::optional<int> tag);
};


}  // namespace av
