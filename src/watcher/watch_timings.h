#pragma once

#include <chrono>

namespace daon::watcher {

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
  // A sweep runs once this many whole seconds have passed since the previous one ended.
  std::chrono::seconds sweep_interval{5};
  // Longest time a start waits for the worker to register its folders.
  std::chrono::milliseconds ready_wait{2000};
};

}  // namespace daon::watcher
