#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>

#include "watcher/fs_events.h"

namespace daon::watcher {

// What reaches the watch worker: the event source's reports, first in first out and without
// bound, and the request to stop, which also cuts short a wait for a report.
class WorkerInbox {
 public:
  // From the event source's thread; never blocks for long and never fails.
  void post(WatcherReport report);

  void request_stop();
  bool stop_requested() const;

  // The oldest report, waiting up to `timeout`; nothing on time-out or once a stop is requested.
  std::optional<WatcherReport> receive_for(std::chrono::milliseconds timeout);

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<WatcherReport> reports_;
  bool stop_ = false;
};

}  // namespace daon::watcher
