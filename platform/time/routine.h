#pragma once
// Timed routines on C++20 coroutines:
//
//   Routine Deliver() {
//     while (busy) { Hand(); co_await Wait(0.12f); }
//   }
//   handle = StartRoutine(Deliver());
//
// A routine runs synchronously up to its first wait when it is started, then is resumed by the
// scheduler once a frame, after the frame steps, as soon as its wait is over. It ends when its body
// returns, when it is stopped, or when its owner (a component's life token) dies.
#include <coroutine>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/time/life.h"

namespace av {

struct RoutineState;

class Routine {
 public:
  struct promise_type {
    RoutineState* state = nullptr;
    Routine get_return_object() {
      return Routine(std::coroutine_handle<promise_type>::from_promise(*this));
    }
    std::suspend_always initial_suspend() noexcept { return {}; }
    std::suspend_always final_suspend() noexcept { return {}; }
    void return_void() noexcept {}
    void unhandled_exception() { throw; }
  };

  Routine() = default;
  explicit Routine(std::coroutine_handle<promise_type> h) : h_(h) {}
  Routine(Routine&& o) noexcept : h_(o.h_) { o.h_ = nullptr; }
  Routine& operator=(Routine&& o) noexcept;
  Routine(const Routine&) = delete;
  Routine& operator=(const Routine&) = delete;
  ~Routine();

  std::coroutine_handle<promise_type> release() {
    auto h = h_;
    h_ = nullptr;
    return h;
  }

 private:
  std::coroutine_handle<promise_type> h_;
};

enum class WakeKind : std::uint8_t { Frame, GameTime, RealTime, Predicate };

struct RoutineState {
  std::coroutine_handle<Routine::promise_type> handle;
  Life owner;  // empty: owned by nobody, runs until done or stopped
  WakeKind wake = WakeKind::Frame;
  std::uint64_t wakeFrame = 0;
  double wakeTime = 0;
  std::function<bool()> predicate;
  bool done = false;
  bool stopped = false;
  bool running = false;
};

// A weak reference to a started routine. Reads as not running once it ended or was stopped.
class RoutineHandle {
 public:
  RoutineHandle() = default;
  explicit RoutineHandle(std::weak_ptr<RoutineState> s) : s_(std::move(s)), set_(true) {}
  bool running() const;
  void Stop() const;
  bool empty() const { return s_.expired(); }
  // True for a handle that never named a routine (nothing could be started).
  bool null() const { return !set_; }
  explicit operator bool() const { return running(); }
  bool operator==(const RoutineHandle& o) const {
    return !s_.owner_before(o.s_) && !o.s_.owner_before(s_);
  }

 private:
  std::weak_ptr<RoutineState> s_;
  bool set_ = false;
};

class RoutineScheduler {
 public:
  ~RoutineScheduler();
  // Starts `r`, running it at once up to its first wait. `owner` dead ends it.
  RoutineHandle Start(Routine r, Life owner = {});
  // Resumes every routine whose wait is over. Called once a frame.
  void Tick();
  // Ends every routine now (scene teardown).
  void Clear();
  std::size_t count() const;

 private:
  void Resume(RoutineState& s);
  std::vector<std::shared_ptr<RoutineState>> states_;
  std::vector<std::shared_ptr<RoutineState>> started_;  // started during Tick, merged after it
  bool ticking_ = false;
};

RoutineScheduler& Routines();
void SetRoutines(RoutineScheduler* s);

// Awaitables.
struct NextFrame {
  bool await_ready() const noexcept { return false; }
  void await_suspend(std::coroutine_handle<Routine::promise_type> h) const;
  void await_resume() const noexcept {}
};
struct Wait {  // scaled game seconds
  double seconds;
  explicit Wait(double s) : seconds(s) {}
  bool await_ready() const noexcept { return false; }
  void await_suspend(std::coroutine_handle<Routine::promise_type> h) const;
  void await_resume() const noexcept {}
};
struct WaitReal {  // real seconds, unaffected by the time scale
  double seconds;
  explicit WaitReal(double s) : seconds(s) {}
  bool await_ready() const noexcept { return false; }
  void await_suspend(std::coroutine_handle<Routine::promise_type> h) const;
  void await_resume() const noexcept {}
};
struct WaitUntil {  // checked once a frame
  std::function<bool()> predicate;
  explicit WaitUntil(std::function<bool()> p) : predicate(std::move(p)) {}
  bool await_ready() const { return predicate(); }
  void await_suspend(std::coroutine_handle<Routine::promise_type> h);
  void await_resume() const noexcept {}
};

}  // namespace av
