#pragma once

#include <optional>

#include "state/data_dir.h"
#include "shell/window_state.h"
#include "state/settings.h"
#include "support/guarded.h"
#include "watcher/watch_service.h"

namespace daon::shell {

// The settings record a process has in force: the one it last loaded, stored or applied.
using SettingsInForce = Guarded<std::optional<state::AppSettings>>;

// The shared state reachable from every command, handler and worker. Its members have
// independent locks; no code holds two at once.
struct AppState {
  Guarded<watcher::WatchService> watch{"failed to lock watch service"};
  Guarded<std::optional<state::InstanceLock>> instance{"failed to lock instance state"};
  // What this process stored or applied last, so that the settings file's follower tells its own
  // saves from other processes' changes.
  SettingsInForce settings{"failed to lock settings"};
  // The window as the user left it, for the page made next (see window_state.h).
  Guarded<WindowState> window{"failed to lock window state"};
};

// Notes `settings` as the record in force (before it is stored, so that the file's follower
// never takes the save for somebody else's change).
inline void note_settings_in_force(AppState& app, const state::AppSettings& settings) {
  (void)app.settings.with([&](std::optional<state::AppSettings>& current) { current = settings; });
}

}  // namespace daon::shell
