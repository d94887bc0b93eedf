#include "support/test_support.h"

#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace daon::test {

namespace stdfs = std::filesystem;

TempDir::TempDir() {
  std::string pattern = (stdfs::temp_directory_path() / "daon-shell-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  // Folders a test made unreadable are opened up again so that they can be removed.
  for (auto it = stdfs::recursive_directory_iterator(
           path_, stdfs::directory_options::skip_permission_denied, ignored);
       it != stdfs::recursive_directory_iterator(); it.increment(ignored)) {
    if (it->is_directory(ignored) && !it->is_symlink(ignored)) {
      stdfs::permissions(it->path(), stdfs::perms::owner_all, stdfs::perm_options::add, ignored);
    }
  }
  stdfs::remove_all(path_, ignored);
}

ScopedEnv::ScopedEnv(std::string name, std::optional<std::string> value) : name_(std::move(name)) {
  if (const char* previous = std::getenv(name_.c_str())) previous_ = previous;
  if (value) {
    ::setenv(name_.c_str(), value->c_str(), 1);
  } else {
    ::unsetenv(name_.c_str());
  }
}

ScopedEnv::~ScopedEnv() {
  if (previous_) {
    ::setenv(name_.c_str(), previous_->c_str(), 1);
  } else {
    ::unsetenv(name_.c_str());
  }
}

TestHome::TestHome()
    : home_("HOME", root_ / "home"),
      data_("XDG_DATA_HOME", root_ / "data"),
      config_("XDG_CONFIG_HOME", root_ / "config") {
  make_dirs(home());
}

void make_dirs(const std::string& path) { stdfs::create_directories(path); }

void write_file(const std::string& path, const std::string& content) {
  stdfs::create_directories(stdfs::path(path).parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
  if (!out) throw std::runtime_error("cannot write " + path);
}

std::optional<std::string> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

bool exists(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0;
}

std::vector<std::string> read_lines(const std::string& path) {
  std::vector<std::string> lines;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::vector<std::string> snapshot_tree(const std::string& root) {
  std::vector<std::string> entries;
  for (const auto& entry : stdfs::recursive_directory_iterator(root)) {
    std::string line = entry.path().string();
    if (entry.is_symlink()) {
      line += " -> " + stdfs::read_symlink(entry.path()).string();
    } else if (entry.is_directory()) {
      line += "/";
    } else {
      line += " = " + read_file(entry.path().string()).value_or("<unreadable>");
    }
    entries.push_back(line);
  }
  std::sort(entries.begin(), entries.end());
  return entries;
}

FakePrograms::FakePrograms() {
  std::string path = dir_.path();
  if (const char* previous = std::getenv("PATH")) path += std::string(":") + previous;
  path_.emplace("PATH", path);
}

void FakePrograms::add_script(const std::string& name, const std::string& body) {
  std::string file = dir_ / name;
  write_file(file, "#!/bin/sh\n" + body + "\n");
  stdfs::permissions(file, stdfs::perms::owner_all);
}

void FakePrograms::add_recorder(const std::string& name) {
  add_script(name, "echo \"" + name + " $*\" >> '" + calls_path() + "'");
}

namespace {

bool set_effective_capabilities(bool dac_allowed) {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[2]{};
  if (::syscall(SYS_capget, &header, data) != 0) return false;
  const unsigned bits = (1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH);
  if (dac_allowed) {
    data[0].effective |= bits & data[0].permitted;
  } else {
    data[0].effective &= ~bits;
  }
  return ::syscall(SYS_capset, &header, data) == 0;
}

}  // namespace

WithoutPermissionOverride::WithoutPermissionOverride() {
  if (::geteuid() == 0) changed_ = set_effective_capabilities(false);
}

WithoutPermissionOverride::~WithoutPermissionOverride() {
  if (changed_) set_effective_capabilities(true);
}

std::string nfd(const std::string& composed) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* normalizer = icu::Normalizer2::getNFDInstance(status);
  icu::UnicodeString decomposed =
      normalizer->normalize(icu::UnicodeString::fromUTF8(composed), status);
  if (U_FAILURE(status)) throw std::runtime_error("NFD failed");
  std::string result;
  decomposed.toUTF8String(result);
  return result;
}

}  // namespace daon::test
