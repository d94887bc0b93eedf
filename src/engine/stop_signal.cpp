/*
 * Pairs a flag with a condition variable so that one request wakes every sleeper; the flag is
 * never cleared, so later sleeps end at once too.
 */
#include "engine/stop_signal.h"

#include <thread>

namespace daon::engine {

void StopSignal::request() {
  {
    std::lock_guard lock(mutex_);
    requested_ = true;
  }
  changed_.notify_all();
}

bool StopSignal::requested() const {
  std::lock_guard lock(mutex_);
  return requested_;
}

bool StopSignal::sleep_for(std::chrono::steady_clock::duration duration) const {
  std::unique_lock lock(mutex_);
  // wait_for returns the flag's value, so a spurious wake-up does not end the sleep.
  return !changed_.wait_for(lock, duration, [&] { return requested_; });
}

bool sleep_unless_stopped(const StopSignal* stop, std::chrono::steady_clock::duration duration) {
  if (stop != nullptr) return stop->sleep_for(duration);
  if (duration > std::chrono::steady_clock::duration::zero()) std::this_thread::sleep_for(duration);
  return true;
}

}  // namespace daon::engine
