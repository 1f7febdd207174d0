#include "platform/time/clock.h"

#include <algorithm>

namespace av {

double Clock::BeginFrame(double realSeconds) {
  realSeconds = std::max(0.0, realSeconds);
  realDelta_ = realSeconds;
  Add(realTime_, realCarry_, realSeconds);
  delta_ = paused_ ? 0.0 : std::min(realSeconds, maxFrame_) * timeScale_;
  Add(time_, timeCarry_, delta_);
  accumulator_ += delta_;
  ++frames_;
  return delta_;
}

bool Clock::ConsumeFixedStep() {
  // A small tolerance keeps exact multiples (three 1/60 frames hold 2.5 steps) from losing a step
  // to rounding.
  if (accumulator_ + 1e-9 < kFixedStep) return false;
  accumulator_ -= kFixedStep;
  if (accumulator_ < 0) accumulator_ = 0;
  Add(fixedTime_, fixedCarry_, kFixedStep);
  return true;
}

namespace {
Clock gDefaultClock;
Clock* gClock = &gDefaultClock;
}  // namespace

Clock& GameClock() { return *gClock; }
void SetGameClock(Clock* c) { gClock = c ? c : &gDefaultClock; }

}  // namespace av
