#pragma once

#include <chrono>

namespace daon::watcher {

using TimePoint = std::chrono::steady_clock::time_point;
using Duration = std::chrono::steady_clock::duration;

// The monotonic clock the watch loop reads; tests drive their own.
class MonotonicClock {
 public:
  virtual ~MonotonicClock() = default;
  virtual TimePoint now() const = 0;
};

class SteadyClock final : public MonotonicClock {
 public:
  TimePoint now() const override { return std::chrono::steady_clock::now(); }
};

// `later - earlier`, or zero when `later` is not later.
inline Duration elapsed_between(TimePoint earlier, TimePoint later) {
  return later > earlier ? later - earlier : Duration::zero();
}

}  // namespace daon::watcher
