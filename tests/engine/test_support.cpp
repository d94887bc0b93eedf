/*
 * Gives tests a scratch folder that removes itself, helpers for reading and writing files,
 * decomposed Unicode text, and a scope in which root is held to file permissions. TempDir and
 * PermissionsEnforced act in their constructors and undo it in their destructors, so an object's
 * lifetime sets how long its effect lasts. The read and write helpers throw when a file cannot be
 * opened, which stops a test at its broken setup.
 */
#include "test_support.h"

#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>

#include <unicode/normalizer2.h>

namespace daon::test {

namespace stdfs = std::filesystem;

TempDir::TempDir() {
  // mkdtemp overwrites the X's in place, so this has to be a writable string, and it holds the
  // real folder name only after the call.
  std::string pattern = (stdfs::temp_directory_path() / "daon-engine-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  // Folders a test made unreadable must become readable again to be removed.
  for (auto it = stdfs::recursive_directory_iterator(
           path_, stdfs::directory_options::skip_permission_denied, ignored);
       it != stdfs::recursive_directory_iterator(); it.increment(ignored)) {
    // chmod follows links, so a link to a folder is passed over; otherwise the mode of a folder
    // outside the tree would change.
    if (it->is_directory(ignored) && !it->is_symlink(ignored)) {
      ::chmod(it->path().c_str(), 0755);
    }
  }
  ::chmod(path_.c_str(), 0755);
  stdfs::remove_all(path_, ignored);
}

std::string TempDir::operator/(std::string_view relative) const {
  return path_ + "/" + std::string(relative);
}

// Decomposition lengthens Korean text: the syllable U+D55C takes 3 bytes in UTF-8 and comes back
// as three letters of 3 bytes each, 9 in all.
std::string nfd(std::string_view text) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* normalizer = icu::Normalizer2::getNFDInstance(status);
  icu::UnicodeString decomposed = normalizer->normalize(
      icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size()))),
      status);
  if (U_FAILURE(status)) throw std::runtime_error("NFD failed");
  std::string result;
  decomposed.toUTF8String(result);
  return result;
}

void write_file(const std::string& path, std::string_view content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) throw std::runtime_error("cannot write " + path);
  out << content;
}

void append_file(const std::string& path, std::string_view content) {
  std::ofstream out(path, std::ios::binary | std::ios::app);
  if (!out) throw std::runtime_error("cannot append to " + path);
  out << content;
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

void make_folder(const std::string& path) { stdfs::create_directories(path); }

std::set<std::string> names_in(const std::string& folder) {
  std::set<std::string> names;
  for (const auto& entry : stdfs::directory_iterator(folder)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

namespace {

constexpr unsigned kOverrides[] = {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER};

// Changes only the effective set of the calling thread. The permitted set stays as it was, which
// is what lets a later call with true raise the same bits again.
bool set_overrides(bool enabled) {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[2]{};
  if (::syscall(SYS_capget, &header, data) != 0) return false;
  for (unsigned cap : kOverrides) {
    // Version 3 spreads the capabilities over two 32-bit words: CAP_FOWNER is 3, so it is bit 3
    // (value 8) of data[0].
    const unsigned bit = 1u << (cap % 32);
    if (enabled) {
      data[cap / 32].effective |= bit;
    } else {
      data[cap / 32].effective &= ~bit;
    }
  }
  return ::syscall(SYS_capset, &header, data) == 0;
}

}  // namespace

PermissionsEnforced::PermissionsEnforced() {
  if (::geteuid() == 0) dropped_ = set_overrides(false);
}

PermissionsEnforced::~PermissionsEnforced() {
  if (dropped_) set_overrides(true);
}

}  // namespace daon::test
