#pragma once

#include <string>
#include <string_view>

namespace daon::test {

// A fresh folder of its own under the system's temporary folder, named by its canonical path and
// removed with everything in it. Removal first opens up folders a test made unreadable or
// read-only, and never follows a symbolic link out of the folder.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  // `path()` joined with a relative path.
  std::string operator/(std::string_view relative) const;

 private:
  std::string path_;
};

}  // namespace daon::test
