/*
 * Passes reports and the stop request between threads under one mutex, with a condition variable
 * to wake the receiver.
 */
#include "watcher/worker_inbox.h"

namespace daon::watcher {

void WorkerInbox::post(WatcherReport report) {
  {
    std::lock_guard lock(mutex_);
    reports_.push_back(std::move(report));
  }
  changed_.notify_one();
}

void WorkerInbox::request_stop() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  changed_.notify_all();
  stop_signal_.request();
}

bool WorkerInbox::stop_requested() const {
  std::lock_guard lock(mutex_);
  return stop_;
}

std::optional<WatcherReport> WorkerInbox::receive_for(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  changed_.wait_for(lock, timeout, [&] { return stop_ || !reports_.empty(); });
  // A stop wins over waiting reports: they stay in the queue and are not handed out, so the loop
  // ends without draining it.
  if (stop_ || reports_.empty()) return std::nullopt;
  WatcherReport report = std::move(reports_.front());
  reports_.pop_front();
  return report;
}

}  // namespace daon::watcher
