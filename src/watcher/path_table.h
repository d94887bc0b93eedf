#pragma once

#include <string>
#include <unordered_map>
#include <vector>

#include "watcher/clock.h"

namespace daon::watcher {

// Paths with a time each, keyed by their components: "/a//b/" and "/a/b" are one entry, which
// keeps the spelling it was last given.
class PathTable {
 public:
  void set(const std::string& path, TimePoint at);
  bool contains(const std::string& path) const;
  size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }

  // Removes the entries that are at least `age` old at `now`; `take_` returns their paths.
  std::vector<std::string> take_older_than(TimePoint now, Duration age);
  void drop_older_than(TimePoint now, Duration age);

 private:
  struct Entry {
    std::string path;
    TimePoint at;
  };
  std::unordered_map<std::string, Entry> entries_;
};

}  // namespace daon::watcher
