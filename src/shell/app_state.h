#pragma once

#include <optional>

#include "state/data_dir.h"
#include "support/guarded.h"
#include "watcher/watch_service.h"

namespace daon::shell {

// The shared state reachable from every command, handler and worker. Its two members have
// independent locks; no code holds both at once.
struct AppState {
  Guarded<watcher::WatchService> watch{"failed to lock watch service"};
  Guarded<std::optional<state::InstanceLock>> instance{"failed to lock instance state"};
};

}  // namespace daon::shell
