#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "state/settings.h"
#include "support/event_sink.h"
#include "support/expected.h"
#include "support/json.h"

namespace daon::watcher {

struct WatchStatus {
  bool running = false;
  size_t folder_count = 0;
};

Json to_json(const WatchStatus& status);

// The automatic watch worker over the enabled saved folders. Not thread-safe by itself: the
// application keeps it behind its own mutex.
class WatchService {
 public:
  WatchService();
  WatchService(WatchService&&) noexcept;
  WatchService& operator=(WatchService&&) noexcept;
  ~WatchService();  // stops a running worker

  // Stops any worker, then starts one over the enabled folders that exist now. Waits at most
  // 2 s for the folders to be registered. Never fails.
  WatchStatus start(const state::AppSettings& settings, const std::string& log_path,
                    EventSink& events);

  // Blocks until the worker has ended.
  WatchStatus stop();

  WatchStatus status() const;

 private:
  struct Worker;
  std::unique_ptr<Worker> worker_;
  size_t folder_count_ = 0;
};

}  // namespace daon::watcher
