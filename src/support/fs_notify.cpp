/*
 * Wraps inotify, eventfd and poll so that one thread can sleep on several descriptors while
 * another wakes it. Descriptors opened here pass to the caller as UniqueFd, and a failed call
 * returns its errno through last_error. wait_readable only tells which descriptors are ready:
 * inotify events and wake signals stay pending until the caller reads them.
 */
#include "support/fs_notify.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <vector>

namespace daon::fs {

SysResult<UniqueFd> open_inotify() {
  UniqueFd fd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
  if (!fd) return last_error();
  return fd;
}

SysResult<int> add_inotify_watch(int inotify, const std::string& path, uint32_t mask) {
  const int watch = ::inotify_add_watch(inotify, path.c_str(), mask);
  if (watch < 0) return last_error();
  return watch;
}

SysResult<void> remove_inotify_watch(int inotify, int watch) {
  if (::inotify_rm_watch(inotify, watch) != 0) return last_error();
  return {};
}

SysResult<UniqueFd> open_wake_event() {
  UniqueFd fd(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
  if (!fd) return last_error();
  return fd;
}

SysResult<void> signal_wake_event(int fd) {
  const uint64_t one = 1;
  // Only EINTR is retried: on a non-blocking eventfd, a counter too full to take one more fails
  // with EAGAIN.
  while (::write(fd, &one, sizeof one) < 0) {
    if (errno != EINTR) return last_error();
  }
  return {};
}

SysResult<UniqueFd> open_mount_table() {
  UniqueFd fd(::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC));
  if (!fd) return last_error();
  return fd;
}

SysResult<uint32_t> wait_readable(std::span<const int> fds,
                                  std::optional<std::chrono::milliseconds> timeout,
                                  int mount_table) {
  std::vector<pollfd> sources;
  sources.reserve(fds.size() + 1);
  for (const int fd : fds) sources.push_back({fd, POLLIN, 0});
  // The table is always readable; a change shows as POLLPRI (with POLLERR), once per change.
  if (mount_table >= 0) sources.push_back({mount_table, POLLPRI, 0});
  // An interrupted wait is resumed for its whole time again: the caller only needs a bound.
  const int wait_ms = timeout ? static_cast<int>(std::min<int64_t>(timeout->count(), INT32_MAX)) : -1;
  int answered = 0;
  while ((answered = ::poll(sources.data(), sources.size(), wait_ms)) < 0) {
    if (errno != EINTR) return last_error();
  }
  if (answered == 0) return 0u;
  uint32_t ready = 0;
  // Bits follow the order of `sources`: with two fds and a mount table, the table has index 2 and
  // sets value 4. The bound of 32 keeps the shift within the width of `ready`.
  for (size_t index = 0; index < sources.size() && index < 32; ++index) {
    if (sources[index].revents != 0) ready |= uint32_t{1} << index;
  }
  return ready;
}

}  // namespace daon::fs
