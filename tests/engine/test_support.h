#pragma once

#include <atomic>
#include <chrono>
#include <set>
#include <string>
#include <string_view>
#include <thread>

namespace daon::test {

// A fresh folder under the system's temporary folder, removed with everything in it.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  // `path()` joined with a relative path.
  std::string operator/(std::string_view relative) const;

 private:
  std::string path_;
};

// The canonical decomposition of a UTF-8 text: how such names arrive from macOS.
std::string nfd(std::string_view text);

void write_file(const std::string& path, std::string_view content);
void append_file(const std::string& path, std::string_view content);
std::string read_file(const std::string& path);
void make_folder(const std::string& path);

// The names in a folder, sorted byte-wise.
std::set<std::string> names_in(const std::string& folder);

// While it lives, the calling thread is subject to file permissions even when running as root
// (the permission-override capabilities leave its effective set). Does nothing for other users.
class PermissionsEnforced {
 public:
  PermissionsEnforced();
  ~PermissionsEnforced();
  PermissionsEnforced(const PermissionsEnforced&) = delete;
  PermissionsEnforced& operator=(const PermissionsEnforced&) = delete;

 private:
  bool dropped_ = false;
};

// Keeps doing `step` every few milliseconds on its own thread until destroyed.
class Repeating {
 public:
  template <class Step>
  explicit Repeating(Step step)
      : thread_([this, step]() mutable {
          while (!stop_) {
            step();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
          }
        }) {}
  ~Repeating() {
    stop_ = true;
    thread_.join();
  }
  Repeating(const Repeating&) = delete;
  Repeating& operator=(const Repeating&) = delete;

 private:
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace daon::test
