#pragma once

#include "shell/command_table.h"

namespace daon::shell {

// Loads the stored settings record (state::AppSettings); typed callers pass CommandTable::NoArgs.
inline constexpr std::string_view kLoadSettingsCommand = "load_settings";

// The application's whole command table.
CommandTable build_command_table();

// One registration per area; each lives in its own file beside this one.
void register_scan_commands(CommandTable& table);           // scan_folder
void register_batch_commands(CommandTable& table);          // normalize_folder
void register_saved_folders_commands(CommandTable& table);  // normalize_saved_folders
void register_log_commands(CommandTable& table);            // recent_logs
void register_settings_commands(CommandTable& table);       // load_settings, save_settings
void register_watch_commands(CommandTable& table);  // start/stop_auto_watch, auto_watch_status
void register_app_commands(CommandTable& table);    // app_info, restart_app, open_website
void register_folder_state_commands(CommandTable& table);  // saved_folder_states
void register_window_commands(CommandTable& table);  // window_state, note_window_view, quit_app

}  // namespace daon::shell
