#pragma once

#include <cstddef>
#include <functional>
#include <string_view>

#include "shell/app_state.h"
#include "shell/platform.h"
#include "support/event_sink.h"

namespace daon::shell {

// The events for the page, as the core sends them: each one first changes the window's state and
// then goes on to the page, if one exists. An event that comes while no page exists is kept in
// the state that way. A page that asks for the state while an event is on its way gets the event
// twice, in the state and then on its own; the page shows both the same.
class WindowEvents final : public EventSink {
 public:
  WindowEvents(Platform& platform, AppState& app, EventSink& page);

  void emit(std::string_view event, const Json& payload) override;
  // Always: the state listens even when no page does.
  bool listening() const override { return true; }

  // `renamed` hears, on the event-loop thread, of each announcement of names renamed in the
  // background ("watcher-results", "manual-results") that holds any result: the event and how
  // many.
  void on_renamed(std::function<void(std::string_view event, size_t count)> renamed) {
    renamed_ = std::move(renamed);
  }

 private:
  Platform& platform_;
  AppState& app_;
  EventSink& page_;
  std::function<void(std::string_view, size_t)> renamed_;
};

}  // namespace daon::shell
