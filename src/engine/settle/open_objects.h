#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_set>

#include "support/fs.h"

namespace daon::engine {

// An object of the file system, whatever its names: its device and file number.
struct ObjectKey {
  uint64_t device = 0;
  uint64_t inode = 0;
  bool operator==(const ObjectKey&) const = default;
  static ObjectKey of(const fs::FileStat& info) { return {info.device, info.inode}; }
};
struct ObjectKeyHash {
  size_t operator()(const ObjectKey& key) const {
    return std::hash<uint64_t>()(key.inode * 0x9E3779B97F4A7C15ull ^ key.device);
  }
};

// The files and folders other processes use right now, as one pass over /proc tells them: every
// object a process holds a descriptor of (files, folders, anything) and every process's working
// folder. Objects are known by device and file number, so a name renamed or removed since it
// was opened still counts. This process's own descriptors never count. Processes of other users
// are seen only by a process allowed to read their /proc entries (root, or CAP_SYS_PTRACE); a
// pass made by an ordinary user sees that user's processes.
class OpenObjects {
 public:
  // Nothing known in use.
  OpenObjects() = default;

  // One pass over every process this one may look into.
  static OpenObjects take();

  bool contains(const fs::FileStat& info) const { return contains(info.device, info.inode); }
  bool contains(uint64_t device, uint64_t inode) const {
    return !objects_.empty() && objects_.contains(ObjectKey{device, inode});
  }
  size_t size() const { return objects_.size(); }

 private:
  void add(const fs::FileStat& info) { objects_.insert(ObjectKey::of(info)); }

  std::unordered_set<ObjectKey, ObjectKeyHash> objects_;
};

// The pass a batch uses, taken again when it has grown older than `freshness` by the time it is
// asked, so that a long batch does not judge its last targets by what was open at its start.
// Threads may ask at once: each keeps the pass it was given for as long as it needs it.
class OpenObjectsView {
 public:
  explicit OpenObjectsView(std::chrono::milliseconds freshness) : freshness_(freshness) {}
  std::shared_ptr<const OpenObjects> now();

 private:
  using Clock = std::chrono::steady_clock;
  std::chrono::milliseconds freshness_;
  std::mutex mutex_;
  std::shared_ptr<const OpenObjects> objects_;
  Clock::time_point taken_{};
};

}  // namespace daon::engine
