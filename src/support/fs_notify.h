#pragma once

// The file-system event calls of the seam (inotify), and the wake-up event a reader thread waits
// on beside them. Errors as in fs.h.

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "support/fs.h"

namespace daon::fs {

// A new inotify instance, non-blocking and closed on exec.
SysResult<UniqueFd> open_inotify();

// Watches the folder at `path` with the inotify `mask`: the watch descriptor.
SysResult<int> add_inotify_watch(int inotify, const std::string& path, uint32_t mask);

// Ends a watch; its IN_IGNORED event still follows.
SysResult<void> remove_inotify_watch(int inotify, int watch);

// A counter another thread signals to wake a reader (eventfd), non-blocking and closed on exec.
SysResult<UniqueFd> open_wake_event();
SysResult<void> signal_wake_event(int fd);

// This process's mount table (/proc/self/mountinfo), opened so that a wait hears of its changes.
SysResult<UniqueFd> open_mount_table();

// Waits until one of `fds` can be read, has hung up or failed; bit i of the answer is set for
// fds[i]. An interrupted wait is resumed. With a `timeout`, 0 once it has passed. A
// `mount_table` (open_mount_table; -1 for none) sets bit fds.size() when a mount or unmount
// happened since the last wait that told of one.
SysResult<uint32_t> wait_readable(std::span<const int> fds,
                                  std::optional<std::chrono::milliseconds> timeout = std::nullopt,
                                  int mount_table = -1);

}  // namespace daon::fs
