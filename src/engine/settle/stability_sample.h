#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <tl/expected.hpp>

#include "engine/apply/entry_folder.h"
#include "engine/records.h"
#include "engine/settle/stability_status.h"
#include "support/fs.h"

namespace daon::engine {

// What examining a path (following links) tells about whether it is still being written.
struct StabilitySample {
  bool is_folder = false;
  uint64_t size = 0;
  std::optional<timespec> modified;
};

// What an examination told.
StabilitySample sample_of(const fs::FileStat& info);

// Missing for an object that is not there, else Inaccessible with the error's text.
StabilityStatus status_of(const fs::SysError& error);

// What examining a target's entry (following links, through its folder) tells, or Missing /
// Inaccessible.
tl::expected<fs::FileStat, StabilityStatus> examine(const EntryFolder& folder,
                                                    const ScanTarget& target);

// The sample, or Missing / Inaccessible when the path cannot be examined.
tl::expected<StabilitySample, StabilityStatus> take_sample(const std::string& path);
// The same for a target's entry, through its folder (entered by the caller).
tl::expected<StabilitySample, StabilityStatus> take_sample(const EntryFolder& folder,
                                                           const ScanTarget& target);

// Stable when size and modification time are the same in both samples, else Changing.
StabilityStatus compare_samples(const StabilitySample& earlier, const StabilitySample& later);

// True when the path's last component is valid UTF-8 and an ignored or temporary name.
bool has_ignored_last_name(const std::string& path);

}  // namespace daon::engine
