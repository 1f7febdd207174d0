#pragma once
// Blinks a character's two eyes: the first blink 1 s after it starts, then again a random whole
// number of seconds (1 to 4) after each blink. A blink squashes both eyes' height to almost nothing
// and back.
#include "core/duo_behaviour.h"
#include "platform/scene/registry.h"
#include "platform/scene/weak.h"
#include "platform/time/routine.h"

namespace av {

class EyeBlink : public DuoBehaviour {
 public:
  static constexpr double kFirstBlinkDelay = 1.0;
  static constexpr float kClosedHeight = 0.01f;
  static constexpr float kHalfBlink = 0.2f;  // closing, and again opening
  static constexpr int kMinPause = 1;         // seconds between blinks, whole, from kMinPause
  static constexpr int kMaxPauseExcluded = 5;  // to 4

  Weak<Transform> eye1;
  Weak<Transform> eye2;
  AV_FIELDS(EyeBlink, eye1, eye2)

  void Start() override;
  int blinkCount() const { return blinks_; }

 private:
  Routine Blinking();
  void Blink();
  int blinks_ = 0;
};

}  // namespace av
