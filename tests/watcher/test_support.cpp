/*
 * Gives the watcher tests a private environment, thread-safe recorders for events and diagnostic
 * lines, and a temporary change of a kernel limit. The environment is set during static
 * initialization, before a test can look up its settings path. The recorders guard their lists
 * with a mutex and hand out copies, so a test can read while another thread still adds.
 */
#include "test_support.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>

#include "common/file_helpers.h"
#include "common/temp_dir.h"

namespace daon::watcher::testing {

namespace {

// Every test process works in its own temporary root, with HOME and the XDG folders inside it,
// so nothing touches the real user's data.
class ProcessRoot {
 public:
  ProcessRoot() {
    for (const char* name : {"home", "data", "config"}) daon::test::make_dirs(root_ / name);
    ::setenv("HOME", (root_ / "home").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (root_ / "data").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
  }

 private:
  daon::test::TempDir root_;
};

ProcessRoot& process_root() {
  // Built on the first call, which the initializer below makes, and kept until the process exits.
  static ProcessRoot root;
  return root;
}

// Set the environment before any test runs.
[[maybe_unused]] const bool environment_ready = (process_root(), true);

}  // namespace

void RecordingEventSink::emit(std::string_view event, const Json& payload) {
  {
    std::lock_guard lock(mutex_);
    events_.push_back({std::string(event), payload});
  }
  // Notified after the lock is released, so a woken waiter can take the mutex at once.
  changed_.notify_all();
}

std::vector<RecordedEvent> RecordingEventSink::events() const {
  std::lock_guard lock(mutex_);
  return events_;
}

std::vector<RecordedEvent> RecordingEventSink::named(std::string_view name) const {
  std::lock_guard lock(mutex_);
  std::vector<RecordedEvent> found;
  for (const auto& event : events_) {
    if (event.name == name) found.push_back(event);
  }
  return found;
}

bool RecordingEventSink::wait_for(std::string_view name, size_t count,
                                  std::chrono::milliseconds limit) const {
  std::unique_lock lock(mutex_);
  // The condition is tested before waiting, so events that arrived earlier count too; false means
  // the limit passed first.
  return changed_.wait_for(lock, limit, [&] {
    return static_cast<size_t>(std::count_if(events_.begin(), events_.end(), [&](const auto& e) {
             return e.name == name;
           })) >= count;
  });
}

void RecordedLines::add(const std::string& line) {
  std::lock_guard lock(mutex_);
  lines_.push_back(line);
}

std::vector<std::string> RecordedLines::lines() const {
  std::lock_guard lock(mutex_);
  return lines_;
}

bool RecordedLines::contains_prefix(std::string_view prefix) const {
  std::lock_guard lock(mutex_);
  return std::any_of(lines_.begin(), lines_.end(),
                     [&](const std::string& line) { return line.rfind(prefix, 0) == 0; });
}

std::function<void(const std::string&)> RecordedLines::sink() {
  // The returned function holds this object's address, so the object must outlive it.
  return [this](const std::string& line) { add(line); };
}

LoweredLimit::LoweredLimit(std::string path, long value) : path_(std::move(path)) {
  // If the file cannot be opened, old_ keeps its -1, which also means there is nothing to restore.
  std::ifstream(path_) >> old_;
  if (old_ < 0) {
    error_ = "cannot read " + path_;
    return;
  }
  std::ofstream out(path_);
  out << value << "\n";
  // Flushed here so that a value the kernel refuses shows in the stream's state below.
  out.flush();
  if (!out) {
    error_ = "cannot write " + path_;
    old_ = -1;
  }
}

void LoweredLimit::restore() {
  if (old_ < 0) return;
  std::ofstream(path_) << old_ << "\n";
  old_ = -1;
}

}  // namespace daon::watcher::testing
