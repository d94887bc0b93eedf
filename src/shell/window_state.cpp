#include "shell/window_state.h"

#include <utility>

#include <fmt/format.h>

#include "shell/commands/folder_commands.h"
#include "shell/progress_events.h"
#include "shell/saved_folders_pass.h"
#include "shell/skipped_folders.h"
#include "watcher/watch_loop.h"

namespace daon::shell {

std::string watcher_results_message(size_t count) {
  return fmt::format("자동 감시로 {}개 항목을 정리했습니다.", count);
}

std::string manual_results_message(size_t count) {
  if (count == 0) return "즉시 확인할 항목이 없습니다.";
  return fmt::format("즉시 확인 및 변경으로 {}개 항목을 정리했습니다.", count);
}

namespace {

std::string json_text(const Json& value) {
  std::string text;
  JsonTextWriter(text).value(value);
  return text;
}

// Brings the results to the front: also switches to the "logs" tab and clears an earlier error
// mark.
void show_outcomes(WindowState& state, const Json& results, const std::string& message) {
  state.outcomes = JsonTextValue{json_text(results)};
  state.shown = ResultList::outcomes;
  state.tab = "logs";
  state.message = message;
  state.message_error = false;
}

}  // namespace

void apply_event(WindowState& state, std::string_view event, const Json& payload) {
  if (event == kNormalizeProgressEvent) {
    const auto phase = payload.is_object() ? payload.find("phase") : payload.end();
    if (phase == payload.end() || !phase->is_string()) return;
    if (*phase == "completed") {
      state.progress.reset();
      return;
    }
    if (*phase == "started") state.tab = "folders";
    state.progress = payload;
  } else if (event == kSkippedFoldersEvent) {
    if (!payload.is_object() || payload.value("scope", Json()) != kScopeSavedFolders) return;
    const Json message = payload.value("message", Json());
    if (message.is_string()) state.pass_skipped_note = message.get<std::string>();
  } else if (event == kManualResultsEvent) {
    const Json results = payload.is_array() ? payload : Json::array();
    std::string message = manual_results_message(results.size());
    if (!state.pass_skipped_note.empty()) message += " " + std::exchange(state.pass_skipped_note, {});
    show_outcomes(state, results, message);
    // The pass renamed what a scan had planned: that plan is not offered any more.
    state.plan.reset();
    state.progress.reset();
  } else if (event == watcher::kWatcherResultsEvent) {
    if (!payload.is_array() || payload.empty()) return;
    show_outcomes(state, payload, watcher_results_message(payload.size()));
  }
}

void apply_answer(WindowState& state, std::string_view command, const Json& args,
                  const std::string& answer_text) {
  const auto path = args.is_object() ? args.find("path") : args.end();
  if (path == args.end() || !path->is_string()) return;
  if (command == kScanFolderCommand) {
    // A scan of a folder no longer selected is not that folder's plan.
    if (*path != state.folder) return;
    const auto recursive = args.find("recursive");
    PendingPlan plan;
    plan.folder = path->get<std::string>();
    // Only an explicit false turns this off: {"recursive": false} gives false, while a missing
    // value or the text "no" gives true.
    plan.recursive = recursive == args.end() || !recursive->is_boolean() || recursive->get<bool>();
    plan.targets.text = answer_text;
    state.plan = std::move(plan);
    state.shown = ResultList::plan;
  } else if (command == kNormalizeFolderCommand) {
    // The run may have renamed what the plan lists. The folder is not compared here, so outcomes
    // are shown even after the selection has moved on.
    state.plan.reset();
    state.outcomes = JsonTextValue{answer_text};
    state.shown = ResultList::outcomes;
  }
}

void apply_view(WindowState& state, WindowView view) {
  // Must come before the moves below, which replace the old folder. The stored outcomes stay; they
  // are just not shown.
  if (view.folder != state.folder) {
    state.plan.reset();
    state.shown = ResultList::none;
  }
  state.tab = std::move(view.tab);
  state.folder = std::move(view.folder);
  state.message = std::move(view.message);
  state.message_error = view.message_error;
  state.update = std::move(view.update);
}

std::string to_json_text(const WindowState& state) {
  std::string text;
  {
    JsonTextWriter out(text);
    write_record(out, state);
  }
  return text;
}

}  // namespace daon::shell
