#pragma once
// Weak handles: what a component keeps across frames to name another object or component. A handle
// reads as empty (get() == nullptr) from the moment its target is destroyed.
#include <type_traits>

#include "platform/time/life.h"

namespace av {

template <class T>
class Weak {
 public:
  Weak() = default;
  Weak(std::nullptr_t) {}
  Weak(T* p) : ptr_(p), life_(p ? p->life() : Life{}) {}
  template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
  Weak(const Weak<U>& o) : ptr_(o.get()), life_(o.get() ? o.get()->life() : Life{}) {}

  T* get() const { return IsAlive(life_) ? ptr_ : nullptr; }
  T* operator->() const { return get(); }
  T& operator*() const { return *get(); }
  explicit operator bool() const { return get() != nullptr; }
  bool operator==(const Weak& o) const { return get() == o.get(); }
  bool operator==(const T* p) const { return get() == p; }
  void reset() {
    ptr_ = nullptr;
    life_.reset();
  }
  // True when the handle was set once and its target has since been destroyed.
  bool expired() const { return life_ && !life_->alive; }

 private:
  T* ptr_ = nullptr;
  Life life_;
};

}  // namespace av
