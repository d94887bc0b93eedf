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
  // The processor time the calling thread has used so far: what a sweep cost, its waits left out.
  virtual Duration thread_processor_time() const = 0;
};

class SteadyClock final : public MonotonicClock {
 public:
  TimePoint now() const override { return std::chrono::steady_clock::now(); }
  Duration thread_processor_time() const override;
};

// `later - earlier`, or zero when `later` is not later.
inline Duration elapsed_between(TimePoint earlier, TimePoint later) {
  return later > earlier ? later - earlier : Duration::zero();
}

}  // namespace daon::watcher
