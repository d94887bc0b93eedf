/*
 * Keeps queues of lines in a map behind one mutex; taking a queue erases its entry, so an entry
 * means lines are waiting.
 */
#include "state/unwritten_log_lines.h"

namespace daon::state {

bool UnwrittenLogLines::holds(const std::string& path) const {
  std::lock_guard lock(mutex_);
  return lines_.contains(path);
}

std::deque<std::string> UnwrittenLogLines::take(const std::string& path) {
  std::lock_guard lock(mutex_);
  auto found = lines_.find(path);
  if (found == lines_.end()) return {};
  std::deque<std::string> lines = std::move(found->second);
  lines_.erase(found);
  return lines;
}

void UnwrittenLogLines::keep(const std::string& path, std::deque<std::string> lines) {
  // An empty queue must not create an entry, or holds() would answer true for nothing.
  if (lines.empty()) return;
  std::lock_guard lock(mutex_);
  lines_[path] = std::move(lines);
}

UnwrittenLogLines& unwritten_log_lines() {
  static UnwrittenLogLines store;
  return store;
}

}  // namespace daon::state
