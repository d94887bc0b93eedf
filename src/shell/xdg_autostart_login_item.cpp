/*
 * Turns starting at login on and off through one desktop entry file in the user's autostart
 * folder. The presence of that file is the whole state: it is looked for but not read to tell
 * whether the login item is enabled, written to enable it and deleted to disable it. Its path is
 * worked out again for each operation, so a changed environment points later calls at another
 * file. The entry's text comes from free functions that quote and escape the values put into it.
 */
#include "shell/xdg_autostart_login_item.h"

#include <fcntl.h>

#include <cstdlib>

#include "support/fs.h"
#include "support/path_text.h"

namespace daon::shell {

std::string escape_string_value(const std::string& text) {
  std::string escaped;
  for (char c : text) {
    switch (c) {
      case '\\': escaped += "\\\\"; break;
      case '\n': escaped += "\\n"; break;
      case '\t': escaped += "\\t"; break;
      case '\r': escaped += "\\r"; break;
      default: escaped += c;
    }
  }
  return escaped;
}

// The order matters, because a launcher undoes the string escapes first and the quoting second. A
// `$` in the path becomes `\$` by quoting and `\\$` in the file; one backslash ends up as four.
std::string desktop_exec_argument(const std::string& argument) {
  std::string quoted = "\"";
  for (char c : argument) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    // A single percent sign would start a field code in Exec=, so `50%` is written as `50%%`.
    if (c == '%') quoted += '%';
    quoted += c;
  }
  quoted += '"';
  return escape_string_value(quoted);
}

std::string autostart_desktop_entry(const std::string& name, const std::string& executable) {
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Name=" + escape_string_value(name) + "\n"
         "Exec=" + desktop_exec_argument(executable) + " " + std::string(kLoginStartArgument) + "\n"
         "Terminal=false\n"
         "X-GNOME-Autostart-enabled=true\n";
}

XdgAutostartLoginItem::XdgAutostartLoginItem(std::string name, std::string executable)
    : name_(std::move(name)), executable_(std::move(executable)) {}

Result<std::string> XdgAutostartLoginItem::file_path() const {
  std::string config;
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg != nullptr && xdg[0] == '/') {
    config = xdg;
  } else {
    auto home = home_directory();
    if (!home) return home;
    config = join_path(*home, ".config");
  }
  return join_path(join_path(config, "autostart"), name_ + ".desktop");
}

Result<bool> XdgAutostartLoginItem::is_enabled() {
  auto path = file_path();
  if (!path) return fail(path.error());
  return fs::exists(*path);
}

Status XdgAutostartLoginItem::enable() {
  // Both checks on the path come before anything is created or truncated, so a refused path leaves
  // an entry from an earlier call as it was.
  if (auto checked = check_executable_path(executable_); !checked) return checked;
  // A desktop entry is UTF-8 text; a path that is not cannot be named in it.
  if (!is_valid_utf8(executable_)) {
    return fail("app path is not valid UTF-8: " + display_path(executable_));
  }
  auto path = file_path();
  if (!path) return fail(path.error());
  // Unlike ~/Library, ~/.config may itself be missing on a fresh account.
  if (auto made = fs::create_directories(parent_path(*path)); !made) {
    return fail(made.error().text());
  }
  // An existing entry is replaced whole, so enabling again writes the current name and executable.
  auto file = fs::open_file(*path, O_WRONLY | O_CREAT | O_TRUNC);
  if (!file) return fail(file.error().text());
  auto written = fs::write_all(file->get(), autostart_desktop_entry(name_, executable_));
  if (!written) return fail(written.error().text());
  return {};
}

Status XdgAutostartLoginItem::disable() {
  auto path = file_path();
  if (!path) return fail(path.error());
  // An entry that is already gone counts as success, so disabling twice is no error.
  if (!fs::exists(*path)) return {};
  auto removed = fs::remove_file(*path);
  if (!removed) return fail(removed.error().text());
  return {};
}

}  // namespace daon::shell
