#include "watcher/path_table.h"

#include "support/path_text.h"

namespace daon::watcher {

void PathTable::set(const std::string& path, TimePoint at) {
  entries_.insert_or_assign(path_key(path), Entry{path, at});
}

bool PathTable::contains(const std::string& path) const {
  return entries_.contains(path_key(path));
}

std::vector<std::string> PathTable::take_older_than(TimePoint now, Duration age) {
  std::vector<std::string> taken;
  for (auto entry = entries_.begin(); entry != entries_.end();) {
    if (elapsed_between(entry->second.at, now) >= age) {
      taken.push_back(std::move(entry->second.path));
      entry = entries_.erase(entry);
    } else {
      ++entry;
    }
  }
  return taken;
}

void PathTable::drop_older_than(TimePoint now, Duration age) {
  std::erase_if(entries_, [&](const auto& entry) {
    return elapsed_between(entry.second.at, now) >= age;
  });
}

}  // namespace daon::watcher
