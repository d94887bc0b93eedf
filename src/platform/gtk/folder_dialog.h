#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/command_table.h"
#include "support/expected.h"
#include "support/json.h"

namespace daon::gtk {

inline constexpr std::string_view kFolderDialogCommand = "plugin:dialog|open";

struct DialogOptions {
  bool directory = false;
  bool multiple = false;
  std::string title;
};

// Reads the page's { directory, multiple, title }; wrong types are refused with text.
Result<DialogOptions> read_dialog_options(const Json& args);

// Shows the system's file chooser over `parent` and answers once, on the main thread: null when
// cancelled, one path, or a list of paths when several may be chosen.
void open_file_dialog(GtkWindow* parent, const DialogOptions& options,
                      std::function<void(Json answer)> done);

// Adds the dialog to the table as a command answered when the user closes it, over `parent`.
void add_folder_dialog_command(shell::CommandTable& table, GtkWindow* parent);

}  // namespace daon::gtk
