#include "platform/gtk/main_thread.h"

#include <glib.h>

namespace daon::gtk {

MainThread::~MainThread() {
  std::lock_guard lock(mutex_);
  if (source_id_ != 0) g_source_remove(source_id_);
}

void MainThread::post(std::function<void()> action) {
  std::lock_guard lock(mutex_);
  pending_.push_back(std::move(action));
  if (source_id_ == 0)
    source_id_ = g_idle_add_full(G_PRIORITY_DEFAULT, &MainThread::drain, this, nullptr);
}

int MainThread::drain(void* self) {
  static_cast<MainThread*>(self)->run_pending();
  return G_SOURCE_REMOVE;
}

void MainThread::run_pending() {
  std::deque<std::function<void()>> batch;
  {
    std::lock_guard lock(mutex_);
    batch.swap(pending_);
    source_id_ = 0;
  }
  // Actions posted while this batch runs schedule a new drain and run after it.
  for (auto& action : batch) action();
}

}  // namespace daon::gtk
