#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "support/event_sink.h"
#include "support/json.h"
#include "watcher/clock.h"

namespace daon::watcher::testing {

// Time and the loop thread's processor time both move only when the test says so.
class TestClock final : public MonotonicClock {
 public:
  TimePoint now() const override { return now_; }
  Duration thread_processor_time() const override { return processor_time_; }
  void advance(Duration by) { now_ += by; }
  void spend(Duration processor_time) { processor_time_ += processor_time; }

 private:
  TimePoint now_ = TimePoint{} + std::chrono::hours(1);
  Duration processor_time_ = Duration::zero();
};

struct RecordedEvent {
  std::string name;
  Json payload;
};

class RecordingEventSink final : public EventSink {
 public:
  void emit(std::string_view event, const Json& payload) override;
  std::vector<RecordedEvent> events() const;
  std::vector<RecordedEvent> named(std::string_view name) const;
  // Waits until at least `count` events named `name` arrived.
  bool wait_for(std::string_view name, size_t count,
                std::chrono::milliseconds limit = std::chrono::seconds(30)) const;

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<RecordedEvent> events_;
};

// Collects diagnostic lines from any thread.
class RecordedLines {
 public:
  void add(const std::string& line);
  std::vector<std::string> lines() const;
  bool contains_prefix(std::string_view prefix) const;
  std::function<void(const std::string&)> sink();

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};

// Sets a kernel limit under /proc/sys for as long as it lives, and puts the old value back: a
// limit read when an inotify instance is created (fs/inotify/max_queued_events) is lowered only
// for the moment it takes to create one, so that tests running beside it are not touched.
class LoweredLimit {
 public:
  LoweredLimit(std::string path, long value);
  ~LoweredLimit() { restore(); }
  LoweredLimit(const LoweredLimit&) = delete;
  LoweredLimit& operator=(const LoweredLimit&) = delete;

  // Whether the limit could be set; the text says why not.
  bool ok() const { return error_.empty(); }
  const std::string& error() const { return error_; }
  void restore();

 private:
  std::string path_;
  long old_ = -1;
  std::string error_;
};

}  // namespace daon::watcher::testing

namespace daon::watcher {

// Joins a name onto a path in tests: dir / "sub" / "file".
inline std::string operator/(const std::string& base, std::string_view name) {
  return base + "/" + std::string(name);
}

}  // namespace daon::watcher
