#pragma once

#include <atomic>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace daon::test {

// Another program that keeps replacing the folder `path` with a symbolic link to `elsewhere` and
// putting it back, on its own thread until destroyed; the folder is back in place afterwards.
// Each state lasts a moment, so that every step of a run meets both.
class FolderSwapper {
 public:
  FolderSwapper(std::string path, std::string elsewhere);
  ~FolderSwapper();
  FolderSwapper(const FolderSwapper&) = delete;
  FolderSwapper& operator=(const FolderSwapper&) = delete;

 private:
  void run();

  std::string path_;
  std::string elsewhere_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// Writes each of `relative_paths` below `root` with `content`, every file with one fixed
// modification time: copies made this way inside and outside a tree look alike to a stability
// check, as an attacker's copies can.
void write_lookalike_files(const std::string& root, const std::vector<std::string>& relative_paths,
                           const std::string& content);

}  // namespace daon::test
