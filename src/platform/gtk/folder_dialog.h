#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <string>
#include <vector>

#include "support/expected.h"
#include "support/json.h"

namespace daon::gtk {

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

}  // namespace daon::gtk
