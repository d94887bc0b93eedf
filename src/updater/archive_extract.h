#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "support/expected.h"

namespace daon::updater {

// What an update archive may unpack to: an app folder is a few dozen files of a few megabytes.
struct ExtractLimits {
  size_t max_entries = 10'000;
  uint64_t max_bytes = uint64_t{512} << 20;  // 512 MiB of file data
};

struct ExtractedArchive {
  // Permission bits of the archive's top-level folder entry, when it has one.
  std::optional<mode_t> root_mode;
};

// Unpacks a gzip-compressed tar archive into the existing folder `destination`, dropping the
// first component of every entry's path (the top-level folder, which all entries must share).
// More entries or file bytes than `limits` allow fail the extraction. Only regular files, folders,
// symbolic links and hard links are accepted; an entry with an absolute path or a ".."
// component, a link whose target leaves `destination`, or an entry that would be written
// through a symbolic link fails the extraction. On failure `destination` holds a partial tree
// that the caller removes.
Result<ExtractedArchive> extract_update_archive(std::string_view archive,
                                                const std::string& destination,
                                                const ExtractLimits& limits = {});

}  // namespace daon::updater
