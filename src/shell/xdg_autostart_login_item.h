#pragma once

#include <string>

#include "shell/login_item.h"

namespace daon::shell {

// The freedesktop form: $XDG_CONFIG_HOME/autostart/{name}.desktop (~/.config/autostart when
// XDG_CONFIG_HOME is not an absolute path), a desktop entry whose Exec= names the executable.
class XdgAutostartLoginItem final : public LoginItem {
 public:
  XdgAutostartLoginItem(std::string name, std::string executable);

  Result<bool> is_enabled() override;
  Status enable() override;
  Status disable() override;

  // Where the entry lives now (the environment is read on every call).
  Result<std::string> file_path() const;

 private:
  std::string name_;
  std::string executable_;
};

// The entry's text: the program with the login start's argument.
std::string autostart_desktop_entry(const std::string& name, const std::string& executable);

// A Desktop Entry value of type string: backslash, line feed, tab and carriage return escaped
// (\\, \n, \t, \r), so that the value can never end its line.
std::string escape_string_value(const std::string& text);

// One argument of an Exec= value, quoted by the Desktop Entry rules (quoting, then "%%", then the
// escapes of a string value), so that launchers give back exactly `argument`.
std::string desktop_exec_argument(const std::string& argument);

}  // namespace daon::shell
