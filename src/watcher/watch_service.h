#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "state/data_dir.h"
#include "state/settings.h"
#include "support/event_sink.h"
#include "support/expected.h"
#include "support/guarded.h"
#include "support/json.h"
#include "support/record.h"
#include "watcher/fs_events.h"
#include "watcher/rename_work.h"
#include "watcher/watch_timings.h"

namespace daon::watcher {

struct WatchStatus {
  bool running = false;
  size_t folder_count = 0;

  bool operator==(const WatchStatus&) const = default;
};

template <RecordRef<WatchStatus> Self, class Visit>
void visit_fields(Self& status, Visit&& visit) {
  visit("running", status.running);
  visit("folderCount", status.folder_count);
}

Json to_json(const WatchStatus& status);

// How a service does its work. The application always uses the defaults; tests shorten the
// timings, catch the diagnostics or wrap the event source and the rename work.
struct WatchServiceOptions {
  WatchTimings timings;
  Diagnostics diagnostics = print_to_stderr;
  WatcherFactory create_watcher = create_file_system_watcher;
  std::shared_ptr<RenameWork> work;  // the engine and the activity log when empty
};

// The automatic watch worker over the enabled saved folders. Not thread-safe by itself: the
// application keeps it behind its own mutex.
class WatchService {
 public:
  WatchService();
  explicit WatchService(WatchServiceOptions options);
  WatchService(WatchService&&) noexcept;
  WatchService& operator=(WatchService&&) noexcept;
  ~WatchService();  // stops a running worker

  // Stops any worker, then starts one over the enabled folders that exist now. Waits at most
  // 2 s for the folders to be registered. Never fails. `events` must outlive the worker.
  WatchStatus start(const state::AppSettings& settings, const std::string& log_path,
                    EventSink& events);

  // Blocks until the worker has ended, including the work it is doing now.
  WatchStatus stop();

  WatchStatus status() const;

 private:
  struct Worker;
  std::unique_ptr<Worker> worker_;
  size_t folder_count_ = 0;
  WatchServiceOptions options_;
};

// Brings the service in line with a settings record: stopped when automatic watching is off,
// else restarted over the record's folders. Holds the lock for the whole stop or start.
Result<WatchStatus> sync_watch_service(Guarded<WatchService>& service,
                                       const state::AppSettings& settings,
                                       const state::DataPaths& paths, EventSink& events);

}  // namespace daon::watcher
