/*
 * Passes events on to the page after recording them in the window's state, and announces
 * background renames on the way.
 */
#include "shell/window_events.h"

#include <string>

#include "shell/saved_folders_pass.h"
#include "watcher/watch_loop.h"

namespace daon::shell {

WindowEvents::WindowEvents(Platform& platform, AppState& app, EventSink& page)
    : platform_(platform), app_(app), page_(page) {}

void WindowEvents::emit(std::string_view event, const Json& payload) {
  (void)app_.window.with([&](WindowState& state) { apply_event(state, event, payload); });
  const bool announces = event == watcher::kWatcherResultsEvent || event == kManualResultsEvent;
  if (renamed_ && announces && payload.is_array() && !payload.empty()) {
    // The call runs later, so it takes its own copy of the name, which `event` only views, and the
    // count instead of the payload.
    platform_.post([this, name = std::string(event), count = payload.size()] {
      renamed_(name, count);
    });
  }
  page_.emit(event, payload);
}

}  // namespace daon::shell
