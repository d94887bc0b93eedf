#include "watcher/watch_service.h"

namespace daon::watcher {

// Placeholder until the worker is built: the service never runs.
struct WatchService::Worker {};

Json to_json(const WatchStatus& status) {
  Json value = Json::object();
  value["running"] = status.running;
  value["folderCount"] = status.folder_count;
  return value;
}

WatchService::WatchService() = default;
WatchService::WatchService(WatchService&&) noexcept = default;
WatchService& WatchService::operator=(WatchService&&) noexcept = default;
WatchService::~WatchService() = default;

WatchStatus WatchService::start(const state::AppSettings&, const std::string&, EventSink&) {
  return stop();
}

WatchStatus WatchService::stop() {
  worker_.reset();
  folder_count_ = 0;
  return {};
}

WatchStatus WatchService::status() const { return {worker_ != nullptr, folder_count_}; }

}  // namespace daon::watcher
