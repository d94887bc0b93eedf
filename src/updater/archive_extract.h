#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>

#include "support/expected.h"

namespace daon::updater {

struct ExtractedArchive {
  // Permission bits of the archive's top-level folder entry, when it has one.
  std::optional<mode_t> root_mode;
};

// Unpacks a gzip-compressed tar archive into the existing folder `destination`, dropping the
// first component of every entry's path (the top-level folder). Only regular files, folders,
// symbolic links and hard links are accepted; an entry with an absolute path or a ".."
// component, a link whose target leaves `destination`, or an entry that would be written
// through a symbolic link fails the extraction. On failure `destination` holds a partial tree
// that the caller removes.
Result<ExtractedArchive> extract_update_archive(std::string_view archive,
                                                const std::string& destination);

}  // namespace daon::updater
