/*
 * Runs the watch worker on a thread of its own and keeps the handle that ends it. A start first
 * ends the previous worker, filters the saved folders, moves a complete setup into the new thread
 * and waits a bounded time for its promise. From then on the two sides share the inbox, through
 * which a stop is requested before the thread is joined. The settings sync at the end picks
 * between stop and start under the service's lock.
 */
#include "watcher/watch_service.h"

#include <future>
#include <system_error>
#include <thread>

#include "state/data_dir.h"
#include "support/fs.h"
#include "support/os_error.h"
#include "watcher/watch_worker.h"

namespace daon::watcher {

struct WatchService::Worker {
  std::shared_ptr<WorkerInbox> inbox;
  std::thread thread;
};

Json to_json(const WatchStatus& status) { return record_json(status); }

namespace {

std::vector<state::WatchFolder> folders_to_watch(const state::AppSettings& settings) {
  std::vector<state::WatchFolder> folders;
  for (const auto& folder : settings.watch_folders) {
    if (!folder.enabled) continue;
    // Links are followed, so a link to a directory counts. Of three saved folders, one disabled
    // and one missing, a single folder is left and the status counts 1; the missing one is looked
    // for again only at the next start.
    auto info = fs::stat_path(folder.path, fs::Links::follow);
    if (info && info->type == fs::FileType::directory) folders.push_back(folder);
  }
  return folders;
}

}  // namespace

WatchService::WatchService() : WatchService(WatchServiceOptions{}) {}
WatchService::WatchService(WatchServiceOptions options) : options_(std::move(options)) {}
WatchService::WatchService(WatchService&&) noexcept = default;
WatchService::~WatchService() { stop(); }

WatchService& WatchService::operator=(WatchService&& other) noexcept {
  if (this != &other) {
    // The old thread must be joined before its handle is replaced: destroying a joinable
    // std::thread terminates the process.
    stop();
    worker_ = std::move(other.worker_);
    folder_count_ = std::exchange(other.folder_count_, 0);
    options_ = std::move(other.options_);
  }
  return *this;
}

WatchStatus WatchService::start(const state::AppSettings& settings, const std::string& log_path,
                                EventSink& events) {
  stop();
  if (!settings.auto_watch_enabled) return {};
  std::vector<state::WatchFolder> folders = folders_to_watch(settings);
  if (folders.empty()) return {};
  // Counted here because the list is moved into the setup below.
  const size_t count = folders.size();

  WorkerSetup setup;
  setup.loop = WatchLoopSetup{std::move(folders), log_path, settings.stabilization_wait_ms};
  setup.timings = options_.timings;
  setup.events = &events;
  setup.diagnostics = options_.diagnostics;
  setup.create_watcher = options_.create_watcher;
  setup.work = options_.work ? options_.work
                             : std::make_shared<EngineRenameWork>(options_.timings.quiet_period);

  auto inbox = std::make_shared<WorkerInbox>();
  std::promise<void> ready;
  std::future<void> registered = ready.get_future();
  std::thread thread;
  try {
    thread = std::thread(run_watch_worker, std::move(setup), inbox, std::move(ready));
  } catch (const std::system_error& error) {
    // worker_ is still empty after the stop above, so status() goes on reporting a stopped
    // service.
    options_.diagnostics("failed to start watch worker: " + os_error_text(error.code().value()));
    return {};
  }
  worker_ = std::make_unique<Worker>(Worker{std::move(inbox), std::move(thread)});
  folder_count_ = count;
  // Whether the folders were registered in time is not examined: the worker goes on anyway.
  registered.wait_for(options_.timings.ready_wait);
  return {true, count};
}

WatchStatus WatchService::stop() {
  if (worker_) {
    std::unique_ptr<Worker> worker = std::move(worker_);
    // The request has to precede the join, which would otherwise wait on a loop that has no reason
    // to end.
    worker->inbox->request_stop();
    if (worker->thread.joinable()) worker->thread.join();
  }
  folder_count_ = 0;
  return {};
}

WatchStatus WatchService::status() const { return {worker_ != nullptr, folder_count_}; }

Result<WatchStatus> sync_watch_service(Guarded<WatchService>& service,
                                       const state::AppSettings& settings,
                                       const state::DataPaths& paths, EventSink& events) {
  auto status = service.with([&](WatchService& watch) -> Result<WatchStatus> {
    if (!settings.auto_watch_enabled) return watch.stop();
    auto log_path = paths.log_file();
    // Returns before start() is reached, so a worker already running keeps its folders.
    if (!log_path) return fail(log_path.error());
    return watch.start(settings, *log_path, events);
  });
  if (!status) return fail(status.error());
  return *status;
}

}  // namespace daon::watcher
