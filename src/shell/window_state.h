#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "support/expected.h"
#include "support/json.h"
#include "support/json_text.h"
#include "support/record.h"

namespace daon::shell {

// JSON text kept as it was written (a scan's plan, a run's outcomes): a long list costs its text,
// not a tree of values, and goes out to a new page as it is.
struct JsonTextValue {
  std::string text;
};

inline void write_json_member(JsonTextWriter& out, const JsonTextValue& value, TextForm) {
  out.raw(value.text.empty() ? std::string_view("null") : std::string_view(value.text));
}

// The plan of the last scan the page asked for, offered for "지금 정리" while its folder stays
// selected.
struct PendingPlan {
  std::string folder;
  bool recursive = true;
  JsonTextValue targets;  // the scan_folder answer
};

template <RecordRef<PendingPlan> Self, class Visit>
void visit_fields(Self& plan, Visit&& visit) {
  visit("folder", plan.folder);
  visit("recursive", plan.recursive);
  visit("targets", plan.targets);
}

// What the result box shows: nothing, the pending plan, or the last outcomes.
enum class ResultList { none, plan, outcomes };

constexpr std::array<std::string_view, 3> enum_texts(ResultList) {
  return {"none", "plan", "outcomes"};
}

// The window as the user left it, kept for as long as the app runs: a page made at any time
// starts from it, and events that come while no page exists change it. The page tells the parts
// only it changes (tab, folder, message, update line) through note_window_view; the core's
// events and the answers of the page's scans and runs change the rest.
struct WindowState {
  std::string tab = "general";
  std::string folder;  // the selected folder; empty when none
  std::string message;
  bool message_error = false;
  std::optional<PendingPlan> plan;
  std::optional<JsonTextValue> outcomes;  // the last run's, tray pass's or watcher's results
  ResultList shown = ResultList::none;
  std::optional<Json> progress;  // the last progress of the run under way
  Json update = Json::object();  // the About tab's update line, as the page last drew it
  // Whether a tray shows the app now (asked when the state is read): without one, the window
  // offers the tray's actions itself.
  bool tray_host = true;
  // Not shown as such: the sentence of the folders the tray pass under way left alone, added to
  // the message its results bring.
  std::string pass_skipped_note;
};

template <RecordRef<WindowState> Self, class Visit>
void visit_fields(Self& state, Visit&& visit) {
  visit("tab", state.tab);
  visit({"folder", TextForm::path}, state.folder);
  visit("message", state.message);
  visit("messageError", state.message_error);
  visit("plan", state.plan);
  visit("outcomes", state.outcomes);
  visit("shown", state.shown);
  visit("progress", state.progress);
  visit("update", state.update);
  visit("trayHost", state.tray_host);
}

// What the page shows now, as note_window_view receives it.
struct WindowView {
  std::string tab;
  std::string folder;
  std::string message;
  bool message_error = false;
  Json update = Json::object();
};

inline constexpr std::string_view kWindowStateCommand = "window_state";
inline constexpr std::string_view kNoteWindowViewCommand = "note_window_view";
inline constexpr std::string_view kQuitAppCommand = "quit_app";

// The messages the page shows for results announced by the core; the desktop notification of
// work done in the background says the same.
std::string watcher_results_message(size_t count);
std::string manual_results_message(size_t count);

// An event sent to the page ("normalize-progress", "skipped-folders", "manual-results",
// "watcher-results").
void apply_event(WindowState& state, std::string_view event, const Json& payload);

// The answer of a command the page called (scan_folder, normalize_folder), as JSON text.
void apply_answer(WindowState& state, std::string_view command, const Json& args,
                  const std::string& answer_text);

// The page's view. Another folder than before drops the plan and the result list, as the page
// does when the selection changes.
void apply_view(WindowState& state, WindowView view);

std::string to_json_text(const WindowState& state);

}  // namespace daon::shell
