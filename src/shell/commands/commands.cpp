/*
 * Builds the table by passing one empty CommandTable through each area's registration; a name
 * registered twice would keep only the later entry.
 */
#include "shell/commands/commands.h"

namespace daon::shell {

CommandTable build_command_table() {
  CommandTable table;
  register_scan_commands(table);
  register_batch_commands(table);
  register_saved_folders_commands(table);
  register_log_commands(table);
  register_settings_commands(table);
  register_watch_commands(table);
  register_app_commands(table);
  register_folder_state_commands(table);
  register_window_commands(table);
  return table;
}

}  // namespace daon::shell
