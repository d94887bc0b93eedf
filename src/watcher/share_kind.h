#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace daon::watcher {

// The name of a file system whose folders other machines (or another process behind a FUSE
// mount) change without a word to inotify, by its statfs type: network shares, cluster and FUSE
// file systems. Nothing for the file systems whose every change inotify reports.
std::optional<std::string_view> polled_file_system_name(uint64_t type);

// The same for the file system `folder` lies on; nothing when it cannot be told.
std::optional<std::string_view> polled_file_system_of(const std::string& folder);

// The mount points strictly below `folder` (spelled from `folder` as given, whatever links lead
// to it) of file systems to poll, as /proc/self/mountinfo lists them now.
std::vector<std::string> polled_mounts_below(const std::string& folder);

// Every mount point strictly below `folder`, spelled the same way, sorted, each once.
std::vector<std::string> mount_points_below(const std::string& folder);

// A mount point as mountinfo writes it: space, tab, newline and backslash as octal escapes.
std::string unescape_mount_path(std::string_view field);

}  // namespace daon::watcher
