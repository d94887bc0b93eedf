#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "shell/application.h"
#include "shell/platform.h"
#include "support/event_sink.h"

namespace daon::test {

// Keeps every event it is sent, from any thread.
class RecordingEventSink final : public EventSink {
 public:
  struct Event {
    std::string name;
    Json payload;
  };

  void emit(std::string_view event, const Json& payload) override;
  std::vector<Event> events() const;
  std::vector<Json> payloads(std::string_view name) const;
  // Waits (generously) until an event of that name has arrived.
  bool wait_for(std::string_view name, std::chrono::seconds limit = std::chrono::seconds(60));

 private:
  mutable std::mutex mutex_;
  std::condition_variable arrived_;
  std::vector<Event> events_;
};

// A platform that records what the shell asks of it; `events_` stands for the page. `run` creates
// nothing, runs the setup step and then `while_running` (standing in for the user), and returns the
// exit status.
class RecordingPlatform final : public shell::Platform {
 public:
  int run(const shell::AppConfig& config, shell::Application& app) override;
  void hide_from_taskbar() override { record("hide_from_taskbar"); }
  bool started_at_login() override { return login_start; }
  bool tray_host_present() override { return tray_host; }
  void listen_for_later_launches(std::function<void()> on_activate) override {
    record("listen_for_later_launches");
    on_later_launch = std::move(on_activate);
  }
  void activate_running_instance() override { record("activate_running_instance"); }
  Status create_tray(const shell::TrayModel& model, std::function<void(std::string_view)> on_menu,
                     std::function<void()> on_left_click) override;
  bool window_exists() override { return has_window; }
  bool window_visible() override { return window_shown; }
  void show_window() override { record("show_window"); }
  void hide_window() override { record("hide_window"); }
  void focus_window() override { record("focus_window"); }
  void post(std::function<void()> action) override {
    ++posts;
    action();
  }
  // Kept for the test to run when it plays the time passing.
  void post_later(std::chrono::milliseconds delay, std::function<void()> action) override {
    record("post_later " + std::to_string(delay.count() / 1000) + " s");
    later.push_back(std::move(action));
  }
  void notify(std::string_view tag, const std::string& body) override {
    record("notify " + std::string(tag) + ": " + body);
  }
  void exit(int status) override {
    record("exit " + std::to_string(status));
    exit_status_ = status;
  }
  Status restart() override;

  std::vector<std::string> calls() const;
  void clear_calls();

  bool has_window = true;
  bool tray_host = true;
  bool login_start = false;
  bool window_shown = false;
  std::vector<std::function<void()>> later;
  std::function<void()> on_later_launch;
  Status restart_outcome = fail("the test refuses to restart");
  std::function<void(shell::Application&)> while_running;
  std::optional<shell::TrayModel> tray;
  std::function<void(std::string_view)> on_menu;
  std::function<void()> on_left_click;
  const shell::AppConfig* config = nullptr;
  RecordingEventSink events_;
  std::atomic<int> posts = 0;  // actions sent to the event-loop thread

 private:
  void record(std::string call);

  mutable std::mutex mutex_;
  std::vector<std::string> calls_;
  int exit_status_ = 0;
};

}  // namespace daon::test
