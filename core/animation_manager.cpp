/*
 * Runs delayed actions as routines, with a map from tag to handle so that a pending one can be
 * cancelled.
 */
#include "core/animation_manager.h"

#include "platform/scene/registry.h"

namespace av {

void AnimationManager::Awake() { RootManager::animManager = this; }

Routine AnimationManager::CallRoutine(std::function<void()> callThis, float delayTime, std::optional<int> tag) {
  if (delayTime > 0) co_await Wait(delayTime);
  if (callThis) callThis();
  // The tag is freed only after the action has returned.
  if (tag) activeCoroutines.erase(*tag);
  co_await NextFrame();
}

void AnimationManager::CallAfter(std::function<void()> callThis, float delayTime, std::optional<int> tag) {
  RoutineHandle h = StartRoutine(CallRoutine(std::move(callThis), delayTime, tag));
  if (tag) activeCoroutines[*tag] = h;
}

void AnimationManager::StopCall(int tag) {
  auto it = activeCoroutines.find(tag);
  if (it == activeCoroutines.end() || it->second.null()) return;
  // Stopped before the erase, which destroys the stored handle.
  it->second.Stop();
  activeCoroutines.erase(it);
}

}  // namespace av
