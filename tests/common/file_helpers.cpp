/*
 * Small file helpers for tests that treat content and names as raw bytes. Writing and `read_file`
 * throw on failure, while the other readers give an empty result for a file or folder that cannot
 * be opened.
 */
#include "common/file_helpers.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace daon::test {

namespace stdfs = std::filesystem;

namespace {

// Creates missing parent folders first; a bare file name has no parent, and that step is skipped.
void write_with(const std::string& path, std::string_view content, std::ios::openmode mode) {
  const stdfs::path parent = stdfs::path(path).parent_path();
  if (!parent.empty()) stdfs::create_directories(parent);
  std::ofstream out(path, std::ios::binary | mode);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

}  // namespace

void write_file(const std::string& path, std::string_view content) {
  write_with(path, content, std::ios::trunc);
}

void append_file(const std::string& path, std::string_view content) {
  write_with(path, content, std::ios::app);
}

std::string read_file(const std::string& path) {
  std::optional<std::string> content = read_file_if_present(path);
  if (!content) throw std::runtime_error("cannot read " + path);
  return *content;
}

std::optional<std::string> read_file_if_present(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream content;
  // An empty file sets the fail bit on `content`, but the result is still an empty string, not
  // nothing.
  content << in.rdbuf();
  return content.str();
}

std::vector<std::string> read_lines(const std::string& path) {
  std::vector<std::string> lines;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

bool exists(const std::string& path) {
  struct stat info {};
  // Does not follow links, so a dangling symbolic link counts as existing.
  return ::lstat(path.c_str(), &info) == 0;
}

void make_dirs(const std::string& path) { stdfs::create_directories(path); }

std::vector<std::string> list_names(const std::string& folder) {
  std::vector<std::string> names;
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return names;
  while (const dirent* entry = ::readdir(dir)) {
    std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(std::move(name));
  }
  ::closedir(dir);
  // The order of `readdir` is unspecified; sorting by byte lets tests compare whole lists.
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace daon::test
