#pragma once
// Game time and real time. The loop advances the clock once a frame; game time is scaled by
// `timeScale`, real time is not. Physics runs at a fixed 50 Hz with an accumulator.
#include <cstdint>

namespace av {

class Clock {
 public:
  static constexpr double kFixedStep = 1.0 / 50.0;
  static constexpr double kHeadlessFrame = 1.0 / 60.0;

  // Starts a frame that lasted `realSeconds` of wall time. Returns the scaled frame time.
  double BeginFrame(double realSeconds);
  // Number of fixed steps due this frame; each call to ConsumeFixedStep takes one.
  bool ConsumeFixedStep();

  double time() const { return time_; }            // scaled game seconds since start
  double realTime() const { return realTime_; }    // unscaled seconds since start
  double deltaTime() const { return inFixed_ ? kFixedStep : delta_; }
  double unscaledDeltaTime() const { return realDelta_; }
  double fixedTime() const { return fixedTime_; }
  std::uint64_t frameCount() const { return frames_; }
  double timeScale() const { return timeScale_; }
  void setTimeScale(double s) { timeScale_ = s < 0 ? 0 : s; }
  // A paused game (a full-screen advert or card over it) gets frames of no game time from the next
  // frame on; real time goes on.
  void setPaused(bool p) { paused_ = p; }
  bool paused() const { return paused_; }
  bool inFixedStep() const { return inFixed_; }
  void setInFixedStep(bool v) { inFixed_ = v; }
  // Longest frame the game simulates at once (a stall is clamped to it, as after a pause).
  void setMaxFrame(double s) { maxFrame_ = s; }

 private:
  // Sums use compensated (Kahan) addition, so 600 frames of 1/60 s read exactly 10 s.
  static void Add(double& sum, double& carry, double v) {
    const double y = v - carry;
    const double t = sum + y;
    carry = (t - sum) - y;
    sum = t;
  }
  double time_ = 0, realTime_ = 0, delta_ = 0, realDelta_ = 0;
  double timeCarry_ = 0, realCarry_ = 0, fixedCarry_ = 0;
  double fixedTime_ = 0, accumulator_ = 0, timeScale_ = 1, maxFrame_ = 1.0 / 3.0;
  std::uint64_t frames_ = 0;
  bool inFixed_ = false;
  bool paused_ = false;
};

// The clock of the running game, for components and routines. Set by the engine.
Clock& GameClock();
void SetGameClock(Clock* c);

// Static shorthand in the vocabulary components are written in.
struct Time {
  static double time() { return GameClock().time(); }
  static double realtimeSinceStartup() { return GameClock().realTime(); }
  static float deltaTime() { return static_cast<float>(GameClock().deltaTime()); }
  static float unscaledDeltaTime() { return static_cast<float>(GameClock().unscaledDeltaTime()); }
  static float fixedDeltaTime() { return static_cast<float>(Clock::kFixedStep); }
  static std::uint64_t frameCount() { return GameClock().frameCount(); }
  static double timeScale() { return GameClock().timeScale(); }
  static void setTimeScale(double s) { GameClock().setTimeScale(s); }
};

}  // namespace av
