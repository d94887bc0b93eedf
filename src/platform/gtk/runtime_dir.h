#pragma once

#include <string>
#include <string_view>

#include "support/expected.h"

namespace daon::gtk {

// A folder only this user can read, for files the desktop needs as files (the tray icon, the
// compiled content filter): $XDG_RUNTIME_DIR/com.daongyeol.desktop, or GLib's fallback. It must
// be a real folder (not a link) of this user's, and is set to 0700 when its mode is another.
Result<std::string> private_runtime_dir();

// Writes `bytes` to `name` in the private runtime folder (whole file replaced at once) and
// answers the file's path.
Result<std::string> write_runtime_file(std::string_view name, std::string_view bytes);

}  // namespace daon::gtk
