#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "support/expected.h"

namespace daon {

// A value behind its own mutex. If an action on the value ends by an exception, the lock stays
// broken: that and every later attempt fail with the owner's text.
template <class T>
class Guarded {
 public:
  explicit Guarded(std::string broken_text, T value = T{})
      : broken_text_(std::move(broken_text)), value_(std::move(value)) {}

  // Runs `action(T&)` under the lock and passes on its return value.
  template <class Action>
  auto with(Action&& action) -> Result<decltype(action(std::declval<T&>()))> {
    using Value = decltype(action(std::declval<T&>()));
    std::lock_guard lock(mutex_);
    if (broken_) return fail(broken_text_);
    try {
      if constexpr (std::is_void_v<Value>) {
        action(value_);
        return {};
      } else {
        return action(value_);
      }
    } catch (...) {
      broken_ = true;
      throw;
    }
  }

  bool broken() const {
    std::lock_guard lock(mutex_);
    return broken_;
  }

 private:
  std::string broken_text_;
  mutable std::mutex mutex_;
  bool broken_ = false;
  T value_;
};

}  // namespace daon
