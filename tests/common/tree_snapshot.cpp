/*
 * Maps each path of a tree, relative to its root, to a text describing the entry, so that two
 * snapshots can be compared with ==. Links are described by their target text and not entered.
 */
#include "common/tree_snapshot.h"

#include <sys/stat.h>

#include <filesystem>

#include "common/file_helpers.h"

namespace daon::test {

namespace stdfs = std::filesystem;

namespace {

std::string describe(const stdfs::path& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return "missing";
  // Written in decimal: mode 0644 appears as 420.
  const std::string mode = std::to_string(info.st_mode & 07777);
  if (S_ISLNK(info.st_mode)) return "link " + mode + " -> " + stdfs::read_symlink(path).string();
  if (S_ISDIR(info.st_mode)) return "dir " + mode;
  if (S_ISREG(info.st_mode)) {
    return "file " + mode + " " + read_file_if_present(path.string()).value_or("<unreadable>");
  }
  return "other " + mode;
}

}  // namespace

std::map<std::string, std::string> snapshot_tree(const std::string& root) {
  std::map<std::string, std::string> snapshot;
  snapshot["."] = describe(root);
  // symlink_status does not follow links, so a root that is a link, a file or missing yields just
  // the "." entry.
  if (!stdfs::is_directory(stdfs::symlink_status(root))) return snapshot;
  for (const auto& entry : stdfs::recursive_directory_iterator(root)) {
    snapshot[entry.path().lexically_relative(root).string()] = describe(entry.path());
  }
  return snapshot;
}

}  // namespace daon::test
