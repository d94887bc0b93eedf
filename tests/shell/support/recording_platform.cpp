/*
 * Plays the desktop for the shell: requests are logged, callbacks are kept for the test to fire,
 * and emitted events are stored. Events and calls each have their own mutex and are handed out as
 * copies, so a test can read them while other threads add more.
 */
#include "support/recording_platform.h"

namespace daon::test {

void RecordingEventSink::emit(std::string_view event, const Json& payload) {
  {
    std::lock_guard lock(mutex_);
    events_.push_back({std::string(event), payload});
  }
  arrived_.notify_all();
}

std::vector<RecordingEventSink::Event> RecordingEventSink::events() const {
  std::lock_guard lock(mutex_);
  return events_;
}

std::vector<Json> RecordingEventSink::payloads(std::string_view name) const {
  std::vector<Json> found;
  // Works on the copy from events(), which locks `mutex_` itself; holding that lock here as well
  // would deadlock.
  for (const auto& event : events()) {
    if (event.name == name) found.push_back(event.payload);
  }
  return found;
}

bool RecordingEventSink::wait_for(std::string_view name, std::chrono::seconds limit) {
  std::unique_lock lock(mutex_);
  // Looks through the whole history under the lock, so an event that came before the call counts
  // at once. Gives false when the limit passes.
  return arrived_.wait_for(lock, limit, [&] {
    for (const auto& event : events_) {
      if (event.name == name) return true;
    }
    return false;
  });
}

int RecordingPlatform::run(const shell::AppConfig& app_config, shell::Application& app) {
  config = &app_config;
  // A status from setup ends the run before `while_running`, so hooks only see an application that
  // started fully.
  if (auto status = app.setup()) return *status;
  if (while_running) while_running(app);
  return exit_status_;
}

Status RecordingPlatform::create_tray(const shell::TrayModel& model,
                                      std::function<void(std::string_view)> menu,
                                      std::function<void()> left_click) {
  record("create_tray");
  tray = model;
  on_menu = std::move(menu);
  on_left_click = std::move(left_click);
  return {};
}

Status RecordingPlatform::restart() {
  record("restart");
  return restart_outcome;
}

void RecordingPlatform::record(std::string call) {
  std::lock_guard lock(mutex_);
  calls_.push_back(std::move(call));
}

std::vector<std::string> RecordingPlatform::calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

void RecordingPlatform::clear_calls() {
  std::lock_guard lock(mutex_);
  calls_.clear();
}

}  // namespace daon::test
