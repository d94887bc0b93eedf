#include "watcher/share_kind.h"

#include <array>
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

}  // namespace daon::watcher
