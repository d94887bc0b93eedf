#pragma once

#include <future>
#include <memory>

#include "support/event_sink.h"
#include "watcher/fs_events.h"
#include "watcher/rename_work.h"
#include "watcher/watch_loop.h"
#include "watcher/watch_timings.h"
#include "watcher/worker_inbox.h"

namespace daon::watcher {

// Everything one worker owns besides its inbox.
struct WorkerSetup {
  WatchLoopSetup loop;
  WatchTimings timings;
  EventSink* events = nullptr;
  Diagnostics diagnostics;
  WatcherFactory create_watcher;
  std::shared_ptr<RenameWork> work;
};

// The worker thread's body: registers every folder with a new event source, says it is ready,
// runs the loop until told to stop, then drops the source.
void run_watch_worker(WorkerSetup setup, std::shared_ptr<WorkerInbox> inbox,
                      std::promise<void> ready);

// Steps `loop` with the reports of `inbox` until a stop is requested.
void run_watch_loop(WatchLoop& loop, WorkerInbox& inbox, std::chrono::milliseconds receive_timeout);

}  // namespace daon::watcher
