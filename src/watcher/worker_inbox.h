#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>

#include "engine/stop_signal.h"
#include "watcher/fs_events.h"

namespace daon::watcher {

// What reaches the watch worker: the event source's reports, first in first out and without
// bound, and the request to stop, which also cuts short a wait for a report.
class WorkerInbox {
 public:
  // From the event source's thread; never blocks for long and never fails.
  void post(WatcherReport report);

  // Also ends any wait of the work in progress (`stop_signal`).
  void request_stop();
  bool stop_requested() const;
  const engine::StopSignal& stop_signal() const { return stop_signal_; }

  // The oldest report, waiting up to `timeout`; nothing on time-out or once a stop is requested.
  std::optional<WatcherReport> receive_for(std::chrono::milliseconds timeout);

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<WatcherReport> reports_;
  bool stop_ = false;
  engine::StopSignal stop_signal_;
};

}  // namespace daon::watcher
