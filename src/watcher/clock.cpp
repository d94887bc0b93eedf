/*
 * Reads the calling thread's processor time from the POSIX per-thread clock, answering zero when
 * the clock cannot be read.
 */
#include "watcher/clock.h"

#include <time.h>

namespace daon::watcher {

Duration SteadyClock::thread_processor_time() const {
  timespec spent{};
  if (::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &spent) != 0) return Duration::zero();
  return std::chrono::duration_cast<Duration>(std::chrono::seconds(spent.tv_sec) +
                                              std::chrono::nanoseconds(spent.tv_nsec));
}

}  // namespace daon::watcher
