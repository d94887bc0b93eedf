/*
 * A background thread moves a folder aside, puts a symbolic link in its place and swaps them back,
 * over and over, until the destructor stops it. The stop flag is read only between full cycles, so
 * the join waits until the folder has been put back. A separate helper writes files that share
 * content and timestamps.
 */
#include "common/folder_swapper.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <stdexcept>

#include "common/file_helpers.h"

namespace daon::test {

// `thread_` is declared last, so the paths and `stop_` are ready before run() reads them.
FolderSwapper::FolderSwapper(std::string path, std::string elsewhere)
    : path_(std::move(path)), elsewhere_(std::move(elsewhere)), thread_([this] { run(); }) {}

FolderSwapper::~FolderSwapper() {
  stop_ = true;
  thread_.join();
}

void FolderSwapper::run() {
  const std::string held = path_ + ".held";
  while (!stop_) {
    if (::rename(path_.c_str(), held.c_str()) != 0) continue;
    const bool linked = ::symlink(elsewhere_.c_str(), path_.c_str()) == 0;
    std::this_thread::sleep_for(std::chrono::microseconds(500));
    // A folder cannot be renamed over a symbolic link, so the link goes first.
    if (linked) ::unlink(path_.c_str());
    ::rename(held.c_str(), path_.c_str());
    std::this_thread::sleep_for(std::chrono::microseconds(500));
  }
}

void write_lookalike_files(const std::string& root, const std::vector<std::string>& relative_paths,
                           const std::string& content) {
  const timespec times[2] = {{1'700'000'000, 0}, {1'700'000'000, 0}};
  for (const auto& relative : relative_paths) {
    const std::string path = root + "/" + relative;
    write_file(path, content);
    if (::utimensat(AT_FDCWD, path.c_str(), times, 0) != 0) {
      throw std::runtime_error("cannot set the modification time of " + path);
    }
  }
}

}  // namespace daon::test
