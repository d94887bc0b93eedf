#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "support/expected.h"

namespace daon::shell {

// The name under which the application registers itself to start at login.
inline constexpr std::string_view kLoginItemName = "DaonGyeol";

// The argument the login item starts the program with: such a start keeps the window hidden,
// where any other start (the menu, a terminal) shows it.
inline constexpr std::string_view kLoginStartArgument = "--login";

// The per-user login item: on exactly when its file exists. Enabling writes the file that names
// the executable; disabling deletes it. Neither talks to a running session: a change takes effect
// at the next login. Errors carry the system's text.
class LoginItem {
 public:
  virtual ~LoginItem() = default;
  virtual Result<bool> is_enabled() = 0;
  virtual Status enable() = 0;
  virtual Status disable() = 0;
};

// The login item of this platform, for `executable` (an absolute path with symbolic links
// resolved) under the name kLoginItemName.
std::unique_ptr<LoginItem> make_login_item(std::string executable);

// The running program's absolute path with symbolic links resolved, or empty when the system
// cannot tell.
std::string current_executable_path();

// The checks every form makes before writing its file.
Status check_executable_path(const std::string& executable);

// The user's home folder: HOME, else the password database; "unknown path" when neither has one.
Result<std::string> home_directory();

}  // namespace daon::shell
