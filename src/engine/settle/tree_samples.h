#pragma once

#include <chrono>
#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "engine/records.h"
#include "engine/settle/stability_sample.h"
#include "engine/settle/stability_status.h"
#include "support/fs.h"

namespace daon::engine {

// An entry of a folder tree as a walk met it: the folder it is listed in, its name there, and
// what examining it (without following links) told.
struct TreeEntry {
  int folder;  // open for the length of the call only
  const FolderIdentity& folder_identity;
  const std::string& name;
  const fs::FileStat& info;
};
using TreeEntryListener = std::function<void(const TreeEntry&)>;

// The samples that decide whether a folder may be renamed: every entry of its tree that is not a
// folder is sampled once when the round begins and once more at the folder's turn, and the two
// must agree. Links are never followed; subfolders that cannot be read are passed over.
class TreeSamples {
 public:
  // The first look at the tree of the folder `name` in the open folder `parent` (AT_FDCWD and a
  // whole path work too): Changing as soon as an entry, the folder itself included, shows a
  // modification within `wait` before `now`; Missing or Inaccessible when the folder cannot be
  // opened; else Stable, with a sample of every entry that is not a folder kept for the second
  // look. `listener` sees every entry examined, so that others may share the samples.
  StabilityStatus first_look(int parent, const std::string& name, const timespec& now,
                             std::chrono::milliseconds wait, const TreeEntryListener& listener);

  // The second look, at the folder's turn: Stable only when every entry that is not a folder was
  // sampled by a first look, agrees with that sample now and shows no modification within `wait`
  // before now. The folders' own times do not count, since the run's renames change them.
  StabilityStatus second_look(int parent, const std::string& name,
                              std::chrono::milliseconds wait) const;

 private:
  struct ObjectKey {
    uint64_t device = 0;
    uint64_t inode = 0;
    bool operator==(const ObjectKey&) const = default;
  };
  struct ObjectHash {
    size_t operator()(const ObjectKey& key) const {
      return std::hash<uint64_t>()(key.inode * 0x9E3779B97F4A7C15ull ^ key.device);
    }
  };
  static ObjectKey key_of(const fs::FileStat& info) { return {info.device, info.inode}; }

  std::unordered_map<ObjectKey, StabilitySample, ObjectHash> first_;
};

}  // namespace daon::engine
