/*
 * Runs an endless blink routine from Start that squashes the height of each assigned eye.
 */
#include "character/eye_blink.h"

#include "platform/scene/random.h"
#include "platform/tween/tween.h"

namespace av {

void EyeBlink::Start() {
  DuoBehaviour::Start();
  StartRoutine(Blinking());
}

Routine EyeBlink::Blinking() {
  co_await Wait(kFirstBlinkDelay);
  for (;;) {
    Blink();
    co_await Wait(static_cast<double>(Random::Range(kMinPause, kMaxPauseExcluded)));
  }
}

void EyeBlink::Blink() {
  ++blinks_;
  // Two yoyo loops close the eye and open it again, 0.4 s in all.
  for (Transform* eye : {eye1.get(), eye2.get()})
    if (eye) Tweens::ScaleY(*eye, kClosedHeight, kHalfBlink).SetLoops(2, LoopType::Yoyo);
}

}  // namespace av
