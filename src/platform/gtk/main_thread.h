#pragma once

#include <deque>
#include <functional>
#include <mutex>

namespace daon::gtk {

// The one way onto the GTK main thread. Actions posted from any thread run on the default GLib
// main context strictly in the order they were posted, so each sender's order is kept.
class MainThread {
 public:
  MainThread() = default;
  MainThread(const MainThread&) = delete;
  MainThread& operator=(const MainThread&) = delete;
  ~MainThread();

  void post(std::function<void()> action);

 private:
  static int drain(void* self);
  void run_pending();

  std::mutex mutex_;
  std::deque<std::function<void()>> pending_;
  unsigned source_id_ = 0;  // the idle source that will drain `pending_`, 0 when none
};

}  // namespace daon::gtk
