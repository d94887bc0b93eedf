#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace daon::engine {

// A request to stop that ends every wait in progress at once. Waits that were not cut short have
// run their full time.
class StopSignal {
 public:
  void request();
  bool requested() const;

  // Sleeps for `duration`, or less when a stop is requested meanwhile. False when stopped.
  bool sleep_for(std::chrono::steady_clock::duration duration) const;

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  bool requested_ = false;
};

// Sleeps for `duration`, cut short by `stop` when there is one. False when stopped.
bool sleep_unless_stopped(const StopSignal* stop, std::chrono::steady_clock::duration duration);

}  // namespace daon::engine
