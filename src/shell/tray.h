#pragma once

#include <functional>
#include <string_view>

#include "shell/platform.h"
#include "shell/task_pool.h"

namespace daon::shell {

inline constexpr std::string_view kTrayId = "main-tray";
inline constexpr std::string_view kScanNowItem = "scan_now";
inline constexpr std::string_view kShowSettingsItem = "show_settings";
inline constexpr std::string_view kQuitItem = "quit";

// The tray icon's identifier, tooltip and menu; the texts never change while the app runs.
TrayModel main_tray_model();

// Shows and focuses the window "main" when it exists.
void show_main_window(Platform& platform);

// Runs the saved-folders pass on a worker of `pool`; a failure goes to standard error as
// "failed to normalize saved folders: {error}".
void start_saved_folders_pass(TaskPool& pool, EventSink& events);

// A menu item was chosen: "scan_now" starts the pass on `pool` (its events go to `page_events`)
// and shows the window, "show_settings" shows it, "quit" calls `quit`; anything else does nothing.
void handle_tray_menu(Platform& platform, TaskPool& pool, EventSink& page_events,
                      std::string_view item_id, const std::function<void()>& quit);

// A left-button release over the icon shows the window.
void handle_tray_left_click(Platform& platform);

}  // namespace daon::shell
