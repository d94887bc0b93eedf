/*
 * Decides which folders need polling by matching the statfs type of their file system against a
 * fixed table of magic numbers. For a whole tree, the mount points below a folder are read from
 * /proc/self/mountinfo, decoded and respelled from the folder as given, then filtered by that same
 * type lookup. Nothing is cached, so each call sees the mounts of that moment.
 */
#include "watcher/share_kind.h"

#include <algorithm>
#include <array>
#include <string>
#include <utility>

#include "support/fs.h"

namespace daon::watcher {

namespace {

// The kernel's magic numbers (linux/magic.h and the file systems' own headers), kept here so
// that the list does not depend on the headers' age.
constexpr std::array<std::pair<uint64_t, std::string_view>, 17> kPolledTypes = {{
    {0x6969, "NFS"},
    {0x517B, "SMB"},
    {0xFF534D42, "CIFS"},
    {0xFE534D42, "SMB2"},
    {0x65735546, "FUSE"},
    {0x01021997, "9p"},
    {0x00C36400, "Ceph"},
    {0x5346414F, "AFS"},
    {0x6B414653, "AFS"},
    {0x73757245, "Coda"},
    {0x564C, "NCP"},
    {0x01161970, "GFS2"},
    {0x7461636F, "OCFS2"},
    {0x0BD00BD0, "Lustre"},
    {0x47504653, "GPFS"},
    {0x20030528, "OrangeFS"},
    {0x786F4256, "vboxsf"},
}};

}  // namespace

std::optional<std::string_view> polled_file_system_name(uint64_t type) {
  // f_type is a signed word on some systems: compare its low 32 bits.
  const uint64_t low = type & 0xFFFFFFFFu;
  // A magic with its top bit set may arrive sign-extended: 0xFFFFFFFFFF534D42 is cut to 0xFF534D42
  // and so still matches CIFS.
  for (const auto& [magic, name] : kPolledTypes) {
    if (magic == low) return name;
  }
  return std::nullopt;
}

std::optional<std::string_view> polled_file_system_of(const std::string& folder) {
  auto type = fs::file_system_type(folder);
  if (!type) return std::nullopt;
  return polled_file_system_name(*type);
}

std::string unescape_mount_path(std::string_view field) {
  std::string path;
  path.reserve(field.size());
  for (size_t index = 0; index < field.size(); ++index) {
    const auto octal = [&](size_t at) { return field[at] >= '0' && field[at] <= '7'; };
    // The bound keeps all three digit reads inside the field; a backslash without three octal
    // digits after it is copied as it stands.
    if (field[index] == '\\' && index + 3 < field.size() && octal(index + 1) &&
        octal(index + 2) && octal(index + 3)) {
      // For "\040" this gives 0 * 64 + 4 * 8 + 0 = 32, a space.
      path.push_back(static_cast<char>((field[index + 1] - '0') * 64 + (field[index + 2] - '0') * 8 +
                                       (field[index + 3] - '0')));
      index += 3;
      continue;
    }
    path.push_back(field[index]);
  }
  return path;
}

std::vector<std::string> polled_mounts_below(const std::string& folder) {
  std::vector<std::string> found = mount_points_below(folder);
  // A mount whose type cannot be read is dropped too, like one that needs no polling.
  std::erase_if(found, [](const std::string& mount) { return !polled_file_system_of(mount); });
  return found;
}

std::vector<std::string> mount_points_below(const std::string& folder) {
  std::vector<std::string> found;
  auto real = fs::real_path(folder);
  auto table = fs::read_file("/proc/self/mountinfo");
  // A failure looks the same to the caller as a folder with no mounts below it.
  if (!real || !table) return found;
  // The closing slash keeps "/mnt/ab" from counting as below "/mnt/a".
  const std::string base = *real == "/" ? "/" : *real + "/";
  size_t start = 0;
  while (start < table->size()) {
    size_t end = table->find('\n', start);
    if (end == std::string::npos) end = table->size();
    const std::string_view line(table->data() + start, end - start);
    start = end + 1;
    // ID PARENT MAJOR:MINOR ROOT MOUNT-POINT ...: the fifth field.
    size_t field_start = 0;
    for (int field = 0; field < 4 && field_start != std::string_view::npos; ++field) {
      field_start = line.find(' ', field_start);
      if (field_start != std::string_view::npos) ++field_start;
    }
    if (field_start == std::string_view::npos) continue;
    const size_t field_end = line.find(' ', field_start);
    // Decoded only after the split, since a decoded space would look like the end of the field.
    const std::string mount = unescape_mount_path(line.substr(field_start, field_end - field_start));
    if (!mount.starts_with(base) || mount.size() == base.size()) continue;
    // With "/home/u/link" leading to "/srv/data", the mount "/srv/data/nas" becomes
    // "/home/u/link/nas".
    found.push_back((folder.ends_with('/') ? folder : folder + "/") + mount.substr(base.size()));
  }
  // Mounts stacked on one point repeat its path; sorting makes them neighbours, which std::unique
  // needs.
  std::sort(found.begin(), found.end());
  found.erase(std::unique(found.begin(), found.end()), found.end());
  return found;
}

}  // namespace daon::watcher
