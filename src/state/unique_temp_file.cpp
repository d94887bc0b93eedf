#include "state/unique_temp_file.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <utility>

#include "support/path_text.h"

namespace daon::state {

namespace {

uint64_t random_suffix() {
  uint64_t value = 0;
  if (::getrandom(&value, sizeof value, GRND_NONBLOCK) != sizeof value) {
    static thread_local uint64_t counter = 0;
    value = (static_cast<uint64_t>(::getpid()) << 32) ^ ++counter ^
            reinterpret_cast<uintptr_t>(&counter);
  }
  return value;
}

}  // namespace

fs::SysResult<UniqueTempFile> UniqueTempFile::create_beside(const std::string& target) {
  const std::string folder = parent_path(target);
  const std::string name(file_name(target));
  for (int attempt = 0;; ++attempt) {
    std::string path = join_path(folder, fmt::format(".{}.{:016x}.tmp", name, random_suffix()));
    auto fd = fs::open_file(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
    if (fd) return UniqueTempFile(std::move(*fd), std::move(path));
    if (fd.error().code != EEXIST || attempt == 16) return tl::unexpected(fd.error());
  }
}

UniqueTempFile::UniqueTempFile(UniqueTempFile&& other) noexcept
    : fd_(std::move(other.fd_)), path_(std::move(other.path_)), keep_(other.keep_) {
  other.keep_ = true;
}

UniqueTempFile::~UniqueTempFile() {
  fd_.reset();
  if (!keep_ && !path_.empty()) ::unlink(path_.c_str());
}

void UniqueTempFile::release() {
  fd_.reset();
  keep_ = true;
}

fs::SysResult<void> UniqueTempFile::close() {
  if (::close(fd_.release()) != 0 && errno != EINTR) return fs::last_error();
  return {};
}

}  // namespace daon::state
