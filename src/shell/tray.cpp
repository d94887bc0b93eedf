/*
 * Describes the tray menu and turns its clicks into actions. Window calls run directly on the
 * caller's thread, while the saved-folders pass goes to the pool, so a click does not wait for the
 * renaming.
 */
#include "shell/tray.h"

#include <cstdio>
#include <exception>

#include "shell/saved_folders_pass.h"
#include "support/terminal_escape.h"

namespace daon::shell {

TrayModel main_tray_model() {
  TrayModel model;
  model.id = kTrayId;
  model.tooltip = "다온결";
  model.items = {
      {std::string(kScanNowItem), "즉시 확인 및 변경", false},
      {std::string(kShowSettingsItem), "다온결 설정", false},
      {"", "", true},
      {std::string(kQuitItem), "다온결 종료", false},
  };
  return model;
}

void show_main_window(Platform& platform) {
  // Does nothing without a window; it never creates one.
  if (!platform.window_exists()) return;
  platform.show_window();
  platform.focus_window();
}

void start_saved_folders_pass(TaskPool& pool, const state::DataPaths& paths, EventSink& events) {
  // `paths` is copied because the task outlives this call; `events` is only referred to and must
  // live until the task has run.
  pool.submit([&events, paths] {
    auto report = [](const char* error) {
      std::fprintf(stderr, "failed to normalize saved folders: %s\n",
                   escape_for_terminal(error).c_str());
    };
    // An exception that left the task would end the program, as the pool's worker does not catch
    // it.
    try {
      auto results = run_saved_folders_pass(paths, events, print_pass_note);
      if (!results) report(results.error().c_str());
    } catch (const std::exception& error) {
      report(error.what());
    }
  });
}

void handle_tray_menu(Platform& platform, TaskPool& pool, const state::DataPaths& paths,
                      EventSink& page_events, std::string_view item_id,
                      const std::function<void()>& quit) {
  if (item_id == kScanNowItem) {
    start_saved_folders_pass(pool, paths, page_events);
    // The pass is only queued by now, so the window can appear while it is still running.
    show_main_window(platform);
  } else if (item_id == kShowSettingsItem) {
    show_main_window(platform);
  } else if (item_id == kQuitItem) {
    quit();
  }
}

void handle_tray_left_click(Platform& platform) { show_main_window(platform); }

}  // namespace daon::shell
