/*
 * Runs coroutines by polling. A co_await records a wake condition in the routine's shared state,
 * and the scheduler's walk tests that condition and resumes the body once it holds. Starting a
 * routine moves the coroutine frame out of its Routine into that state, which the scheduler owns
 * and handles reference only weakly. A stop or a dead owner merely makes the state count as
 * finished; the frame itself is destroyed in the sweep that ends a walk, or by Clear.
 */
#include "platform/time/routine.h"

#include <algorithm>

#include "platform/time/clock.h"

namespace av {

Routine& Routine::operator=(Routine&& o) noexcept {
  if (this != &o) {
    // Overwriting the handle alone would leak the coroutine frame it refers to.
    if (h_) h_.destroy();
    h_ = o.h_;
    o.h_ = nullptr;
  }
  return *this;
}

Routine::~Routine() {
  if (h_) h_.destroy();
}

namespace {
// Absorbs rounding, so a wait ending exactly on a frame is not pushed to the next one.
constexpr double kTimeEpsilon = 1e-9;

struct Now {
  std::uint64_t frame;
  double time, realTime;
};

bool Due(const RoutineState& s, const Now& now) {
  switch (s.wake) {
    case WakeKind::Frame: return now.frame >= s.wakeFrame;
    case WakeKind::GameTime: return now.frame >= s.wakeFrame && now.time + kTimeEpsilon >= s.wakeTime;
    case WakeKind::RealTime: return now.frame >= s.wakeFrame && now.realTime + kTimeEpsilon >= s.wakeTime;
    case WakeKind::Predicate: return !s.predicate || s.predicate();
  }
  return true;
}

bool Finished(const RoutineState& s) {
  return s.done || s.stopped || (s.owner && !s.owner->alive);
}
}  // namespace

bool RoutineHandle::running() const {
  auto s = s_.lock();
  return s && !Finished(*s);
}

// Only sets a flag: a routine that stops itself still runs on to its next suspension, and is not
// resumed after that.
void RoutineHandle::Stop() const {
  if (auto s = s_.lock()) s->stopped = true;
}

RoutineScheduler::~RoutineScheduler() { Clear(); }

void RoutineScheduler::Resume(RoutineState& s) {
  s.running = true;
  struct Reset {
    RoutineState& s;
    // Runs on an exception too. The promise rethrows, which leaves the coroutine at its final
    // suspend point, so it is marked done and later swept.
    ~Reset() {
      s.running = false;
      if (s.handle && s.handle.done()) s.done = true;
    }
  } reset{s};
  s.handle.resume();
}

RoutineHandle RoutineScheduler::Start(Routine r, Life owner) {
  auto h = r.release();
  if (!h) return {};
  auto state = std::make_shared<RoutineState>();
  state->handle = h;
  state->owner = std::move(owner);
  // Must be set before the first Resume, because the awaitables write their wake condition through
  // this pointer.
  h.promise().state = state.get();
  RoutineHandle handle{state};
  (ticking_ ? started_ : states_).push_back(state);
  Resume(*state);
  return handle;
}

void RoutineScheduler::Tick() {
  ticking_ = true;
  struct Done {
    RoutineScheduler& r;
    // Merges after the sweep and even when a routine throws, so routines started during this walk
    // are first polled by the next one.
    ~Done() {
      r.ticking_ = false;
      for (auto& s : r.started_) r.states_.push_back(std::move(s));
      r.started_.clear();
    }
  } done{*this};
  // Routines started during the walk go to started_, so states_ neither grows nor shrinks here and
  // its elements stay put: no reference counting per routine per frame.
  const std::size_t n = states_.size();
  const Clock& clock = GameClock();
  const Now now{clock.frameCount(), clock.time(), clock.realTime()};  // a routine cannot move the clock
  for (std::size_t i = 0; i < n; ++i) {
    RoutineState& s = *states_[i];
    // Catches routines that an earlier one in this same walk has stopped.
    if (Finished(s)) continue;
    if (Due(s, now)) Resume(s);
  }
  // Drop what ended; a routine that is in the middle of running is never destroyed here.
  auto keep = std::remove_if(states_.begin(), states_.end(), [](const std::shared_ptr<RoutineState>& s) {
    if (!Finished(*s) || s->running) return false;
    if (s->handle) {
      s->handle.destroy();
      s->handle = nullptr;
    }
    s->done = true;
    return true;
  });
  states_.erase(keep, states_.end());
}

void RoutineScheduler::Clear() {
  for (auto* list : {&states_, &started_}) {
    for (auto& s : *list) {
      if (s->handle && !s->running) {
        s->handle.destroy();
        s->handle = nullptr;
      }
      s->done = true;
    }
    list->clear();
  }
}

std::size_t RoutineScheduler::count() const {
  std::size_t n = 0;
  for (auto& s : states_)
    if (!Finished(*s)) ++n;
  for (auto& s : started_)
    if (!Finished(*s)) ++n;
  return n;
}

namespace {
RoutineScheduler gDefaultRoutines;
RoutineScheduler* gRoutines = &gDefaultRoutines;
}  // namespace

RoutineScheduler& Routines() { return *gRoutines; }
void SetRoutines(RoutineScheduler* s) { gRoutines = s ? s : &gDefaultRoutines; }

void NextFrame::await_suspend(std::coroutine_handle<Routine::promise_type> h) const {
  auto* s = h.promise().state;
  s->wake = WakeKind::Frame;
  s->wakeFrame = GameClock().frameCount() + 1;
}

void Wait::await_suspend(std::coroutine_handle<Routine::promise_type> h) const {
  auto* s = h.promise().state;
  s->wake = WakeKind::GameTime;
  // Wait(0.12) at time 2.0 wakes at 2.12: with 1/60 s frames that is the eighth frame after, as
  // seven add only 0.1167.
  s->wakeTime = GameClock().time() + seconds;
  // A wait always lasts at least until the next frame.
  s->wakeFrame = GameClock().frameCount() + 1;
}

void WaitReal::await_suspend(std::coroutine_handle<Routine::promise_type> h) const {
  auto* s = h.promise().state;
  s->wake = WakeKind::RealTime;
  s->wakeTime = GameClock().realTime() + seconds;
  s->wakeFrame = GameClock().frameCount() + 1;
}

void WaitUntil::await_suspend(std::coroutine_handle<Routine::promise_type> h) {
  auto* s = h.promise().state;
  s->wake = WakeKind::Predicate;
  // Reached only if await_ready found the predicate false. No wakeFrame is set, so a walk later in
  // the same frame may already resume the routine.
  s->predicate = std::move(predicate);
}

}  // namespace av
