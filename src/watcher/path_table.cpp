/*
 * Keeps one time per path in a map ordered by component key, so spellings of the same path share
 * an entry. Lookups compare ages with a caller-supplied now, and the table never reads a clock
 * itself. Nothing expires on its own: entries stay until erased, taken or dropped.
 */
#include "watcher/path_table.h"

#include "support/path_text.h"

namespace daon::watcher {

void PathTable::set(const std::string& path, TimePoint at) {
  // Setting a path again replaces both its spelling and its time, so its age starts over.
  entries_.insert_or_assign(path_key(path), Entry{path, at});
}

bool PathTable::contains(const std::string& path) const {
  return entries_.contains(path_key(path));
}

bool PathTable::contains_younger_than(const std::string& path, TimePoint now, Duration age) const {
  auto found = entries_.find(path_key(path));
  // An entry exactly `age` old is no longer young; older_than counts it as old, so the two never
  // overlap.
  return found != entries_.end() && elapsed_between(found->second.at, now) < age;
}

void PathTable::erase(const std::string& path) { entries_.erase(path_key(path)); }

bool PathTable::has_below(const std::string& path) const {
  return has_below_since(path, TimePoint::min());
}

bool PathTable::has_below_since(const std::string& path, TimePoint since) const {
  // A key is its components, each closed by a terminator: those below share it as a prefix.
  const std::string base = path_key(path);
  // upper_bound steps past the entry of `path` itself, leaving only those strictly below.
  for (auto entry = entries_.upper_bound(base);
       entry != entries_.end() && entry->first.starts_with(base); ++entry) {
    if (entry->second.at >= since) return true;
  }
  return false;
}

std::vector<std::string> PathTable::older_than(TimePoint now, Duration age) const {
  std::vector<std::string> paths;
  for (const auto& [key, entry] : entries_) {
    if (elapsed_between(entry.at, now) >= age) paths.push_back(entry.path);
  }
  return paths;
}

std::vector<std::string> PathTable::take_older_than(TimePoint now, Duration age) {
  std::vector<std::string> taken;
  for (auto entry = entries_.begin(); entry != entries_.end();) {
    if (elapsed_between(entry->second.at, now) >= age) {
      // The path is moved out before erase destroys its entry.
      taken.push_back(std::move(entry->second.path));
      entry = entries_.erase(entry);
    } else {
      ++entry;
    }
  }
  return taken;
}

void PathTable::drop_older_than(TimePoint now, Duration age) {
  std::erase_if(entries_,
                [&](const auto& entry) { return elapsed_between(entry.second.at, now) >= age; });
}

}  // namespace daon::watcher
