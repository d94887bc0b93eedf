#pragma once

#include <chrono>
#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "engine/records.h"
#include "engine/settle/open_objects.h"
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
  // whole path work too): InUse as soon as an entry, the folder itself included, is one of
  // `open`; Changing when an entry shows a modification within `wait` before `now`; Missing or
  // Inaccessible when the folder cannot be opened; else Stable, with a sample of every entry
  // that is not a folder kept for the second look. `listener` sees every entry sampled, so that
  // others may share the samples. With a quiet period, an entry written or itself changed within
  // `wait` and the quiet period before `now` is Changing.
  StabilityStatus first_look(int parent, const std::string& name, const timespec& now,
                             std::chrono::milliseconds wait, const TreeEntryListener& listener,
                             const OpenObjects& open,
                             std::chrono::milliseconds quiet_period = {});

  // The second look, at the folder's turn: Stable only when every entry that is not a folder was
  // sampled by a first look, agrees with that sample now and shows no modification within `wait`
  // before now, and nothing in the tree is one of `open`. The folders' own times do not count,
  // since the run's renames change them.
  StabilityStatus second_look(int parent, const std::string& name, std::chrono::milliseconds wait,
                              const OpenObjects& open) const;

 private:
  static ObjectKey key_of(const fs::FileStat& info) { return ObjectKey::of(info); }

  std::unordered_map<ObjectKey, StabilitySample, ObjectKeyHash> first_;
};

}  // namespace daon::engine
