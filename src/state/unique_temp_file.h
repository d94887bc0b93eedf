#pragma once

#include <string>

#include "support/fs.h"

namespace daon::state {

// A new, uniquely named file beside a target path (same folder, so it can be renamed over the
// target). It is removed when the handle goes away, unless released after a successful rename.
class UniqueTempFile {
 public:
  // Created exclusively, write-only, close-on-exec, never through a link; only its owner may
  // read it (0600).
  static fs::SysResult<UniqueTempFile> create_beside(const std::string& target);

  UniqueTempFile(UniqueTempFile&& other) noexcept;
  UniqueTempFile& operator=(UniqueTempFile&&) = delete;
  UniqueTempFile(const UniqueTempFile&) = delete;
  UniqueTempFile& operator=(const UniqueTempFile&) = delete;
  ~UniqueTempFile();

  int fd() const { return fd_.get(); }
  const std::string& path() const { return path_; }

  // Closes the file and keeps it (it has been renamed into place).
  void release();
  // Closes the file, reporting the error a delayed write may only show at close.
  fs::SysResult<void> close();

 private:
  UniqueTempFile(fs::UniqueFd fd, std::string path) : fd_(std::move(fd)), path_(std::move(path)) {}

  fs::UniqueFd fd_;
  std::string path_;
  bool keep_ = false;
};

}  // namespace daon::state
