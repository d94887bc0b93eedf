#include <unistd.h>

#include <climits>

#include "shell/login_item.h"
#include "shell/xdg_autostart_login_item.h"

namespace daon::shell {

std::unique_ptr<LoginItem> make_login_item(std::string executable) {
  return std::make_unique<XdgAutostartLoginItem>(std::string(kLoginItemName),
                                                 std::move(executable));
}

std::string current_executable_path() {
  char buffer[PATH_MAX];
  ssize_t length = ::readlink("/proc/self/exe", buffer, sizeof buffer);
  if (length <= 0 || static_cast<size_t>(length) >= sizeof buffer) return {};
  return std::string(buffer, static_cast<size_t>(length));
}

}  // namespace daon::shell
