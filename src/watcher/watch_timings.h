#pragma once

#include <chrono>

#include "watcher/clock.h"

namespace daon::watcher {

// How often a tree is looked at in full, in one rule for sweeps and polls: once the last look
// has ended, the next waits `factor` times what the last one cost, and never less than `floor`
// nor more than `ceiling`. The cost stands for the work the look made: a look that cost 20 ms
// with a factor of 1000 comes back after 20 s, so that looking costs at most 1/factor of the time.
struct LookPace {
  int factor = 1000;
  std::chrono::seconds floor{5};
  std::chrono::seconds ceiling{600};

  Duration interval_after(Duration cost) const;
};

// The watch loop's constants. The application always uses the defaults; tests may shorten them.
struct WatchTimings {
  // Longest wait for one event before the loop goes on.
  std::chrono::milliseconds receive_timeout{250};
  // A pending path is processed once this long has passed since its latest event.
  std::chrono::milliseconds quiet_period{3000};
  // What is pending inside a pending folder waits for the folder (handled as a whole, in one
  // batch) until the folder has been pending this long.
  std::chrono::milliseconds pending_folder_hold{30000};
  // A recently handled path is forgotten once it is this old.
  std::chrono::milliseconds recent_expiry{10000};
  // Sweeps of every watched folder, the safety net under the events, which find what changes on
  // a local file system: the first comes `floor` after the start (and at once after a lost
  // event), the others as the processor time of the last sweep asks, 0.1% of one core at most.
  LookPace sweeps{1000, std::chrono::seconds(5), std::chrono::seconds(600)};
  // Polls of the folders no event tells about (network and FUSE shares, folders beyond the
  // inotify watch limit), paced by their wall-clock time, which also holds the share's own work
  // for them: 0.5% of the time at most.
  LookPace polls{200, std::chrono::seconds(5), std::chrono::seconds(600)};
  // Longest time a start waits for the worker to register its folders.
  std::chrono::milliseconds ready_wait{2000};
};

}  // namespace daon::watcher
