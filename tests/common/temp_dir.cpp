#include "common/temp_dir.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <system_error>

namespace daon::test {

namespace stdfs = std::filesystem;

namespace {

// Adds the owner's read, write and search bits to a real folder; a symbolic link is left alone,
// whatever it points to.
void open_up_folder(const stdfs::path& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return;
  ::fchmodat(AT_FDCWD, path.c_str(), (info.st_mode & 07777) | S_IRWXU, 0);
}

}  // namespace

TempDir::TempDir() {
  std::string pattern = (stdfs::temp_directory_path() / "daon-test-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = stdfs::canonical(pattern).string();
}

TempDir::~TempDir() {
  std::error_code ignored;
  open_up_folder(path_);
  // The iterator enters a folder only after it was listed here, so each one is opened up before
  // it is read; it does not descend through symbolic links.
  for (auto it = stdfs::recursive_directory_iterator(
           path_, stdfs::directory_options::skip_permission_denied, ignored);
       !ignored && it != stdfs::recursive_directory_iterator(); it.increment(ignored)) {
    open_up_folder(it->path());
  }
  stdfs::remove_all(path_, ignored);
}

std::string TempDir::operator/(std::string_view relative) const {
  return path_ + "/" + std::string(relative);
}

}  // namespace daon::test
