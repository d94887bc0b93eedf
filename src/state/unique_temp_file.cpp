/*
 * Creates a file under a random hidden name next to the target and deletes it in the destructor,
 * unless the handle was released or moved from.
 */
#include "state/unique_temp_file.h"

#include <fcntl.h>
#include <fmt/format.h>

#include <cerrno>
#include <utility>

#include "support/path_text.h"

namespace daon::state {

fs::SysResult<UniqueTempFile> UniqueTempFile::create_beside(const std::string& target) {
  const std::string folder = parent_path(target);
  const std::string name(file_name(target));
  for (int attempt = 0;; ++attempt) {
    std::string path = join_path(folder, fmt::format(".{}.{:016x}.tmp", name, fs::name_nonce()));
    auto fd = fs::open_file(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
    if (fd) return UniqueTempFile(std::move(*fd), std::move(path));
    // Only a taken name is worth a new nonce; attempts 0 to 16 make 17 tries before EEXIST is
    // returned.
    if (fd.error().code != EEXIST || attempt == 16) return tl::unexpected(fd.error());
  }
}

UniqueTempFile::UniqueTempFile(UniqueTempFile&& other) noexcept
    : fd_(std::move(other.fd_)), path_(std::move(other.path_)), keep_(other.keep_) {
  // The new handle owns the file now, so this one's destructor must leave it.
  other.keep_ = true;
}

UniqueTempFile::~UniqueTempFile() {
  fd_.reset();
  if (!keep_ && !path_.empty()) (void)fs::remove_file(path_);
}

void UniqueTempFile::release() {
  fd_.reset();
  keep_ = true;
}

fs::SysResult<void> UniqueTempFile::close() { return fd_.close(); }

}  // namespace daon::state
