#pragma once

#include <map>
#include <string>
#include <vector>

#include "watcher/clock.h"

namespace daon::watcher {

// Paths with a time each, keyed by their components: "/a//b/" and "/a/b" are one entry, which
// keeps the spelling it was last given. Kept in component order, so that everything below a
// path is found together.
class PathTable {
 public:
  void set(const std::string& path, TimePoint at);
  bool contains(const std::string& path) const;
  // Whether `path` has an entry less than `age` old at `now`.
  bool contains_younger_than(const std::string& path, TimePoint now, Duration age) const;
  void erase(const std::string& path);
  size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }

  // Whether an entry lies strictly below `path`; with `since`, only entries set at or after it.
  bool has_below(const std::string& path) const;
  bool has_below_since(const std::string& path, TimePoint since) const;

  // The paths of the entries that are at least `age` old at `now`.
  std::vector<std::string> older_than(TimePoint now, Duration age) const;

  // Removes the entries that are at least `age` old at `now`; `take_` returns their paths.
  std::vector<std::string> take_older_than(TimePoint now, Duration age);
  void drop_older_than(TimePoint now, Duration age);

 private:
  struct Entry {
    std::string path;
    TimePoint at;
  };
  std::map<std::string, Entry> entries_;
};

}  // namespace daon::watcher
