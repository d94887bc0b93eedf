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

// "한글" and friends in both forms.
std::string nfd(std::string_view text);
std::string nfc(std::string_view text);

// A fresh folder under the test process's temporary root, removed with everything in it.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  std::string operator/(std::string_view name) const;

 private:
  std::string path_;
};

void write_file(const std::string& path, std::string_view content);
std::string read_file(const std::string& path);
void make_dirs(const std::string& path);
bool exists(const std::string& path);
std::vector<std::string> list_names(const std::string& folder);  // sorted

// Polls `condition` until it holds or `limit` passes; for real-time tests only.
bool eventually(const std::function<bool()>& condition,
                std::chrono::milliseconds limit = std::chrono::seconds(30));

class TestClock final : public MonotonicClock {
 public:
  TimePoint now() const override { return now_; }
  void advance(Duration by) { now_ += by; }

 private:
  TimePoint now_ = TimePoint{} + std::chrono::hours(1);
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

}  // namespace daon::watcher::testing

namespace daon::watcher {

// Joins a name onto a path in tests: dir / "sub" / "file".
inline std::string operator/(const std::string& base, std::string_view name) {
  return base + "/" + std::string(name);
}

}  // namespace daon::watcher
