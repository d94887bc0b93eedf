#include "shell/login_item.h"
#include "shell/xdg_autostart_login_item.h"
#include "support/fs.h"

namespace daon::shell {

std::unique_ptr<LoginItem> make_login_item(std::string executable) {
  return std::make_unique<XdgAutostartLoginItem>(std::string(kLoginItemName),
                                                 std::move(executable));
}

std::string current_executable_path() {
  // Read once: once an update has replaced the program file, the link names the old one as
  // deleted.
  static const std::string path = fs::read_link("/proc/self/exe").value_or(std::string());
  return path;
}

}  // namespace daon::shell
