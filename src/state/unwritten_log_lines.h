#pragma once

#include <cstddef>
#include <deque>
#include <map>
#include <mutex>
#include <string>

namespace daon::state {

// How many log lines that found no room on the disk are kept per log file: the newest ones.
inline constexpr size_t kKeptUnwrittenLogLines = 4096;

// Lines (each with its line feed) that an append could not write for lack of space, kept in
// this process per log path until an append finds room. An appender takes them while it holds
// the file's lock and gives back what it still could not write, so that they keep their order.
class UnwrittenLogLines {
 public:
  bool holds(const std::string& path) const;
  // Every line kept for `path`, oldest first; none are kept afterwards.
  std::deque<std::string> take(const std::string& path);
  // Keeps `lines`, oldest first, for `path`.
  void keep(const std::string& path, std::deque<std::string> lines);

 private:
  mutable std::mutex mutex_;
  std::map<std::string, std::deque<std::string>> lines_;
};

// The one store of the process: every appender of every log goes through it.
UnwrittenLogLines& unwritten_log_lines();

}  // namespace daon::state
