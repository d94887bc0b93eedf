/*
 * Supplies the macOS login item and finds the running program's resolved path through dyld and
 * realpath.
 */
#include <mach-o/dyld.h>
#include <stdlib.h>

#include <climits>
#include <cstdint>

#include "shell/launch_agent_login_item.h"
#include "shell/login_item.h"

namespace daon::shell {

std::unique_ptr<LoginItem> make_login_item(std::string executable) {
  return std::make_unique<LaunchAgentLoginItem>(std::string(kLoginItemName),
                                                std::move(executable));
}

std::string current_executable_path() {
  char raw[PATH_MAX];
  uint32_t size = sizeof raw;
  // Non-zero means the path did not fit the buffer; the answer is then empty.
  if (_NSGetExecutablePath(raw, &size) != 0) return {};
  char resolved[PATH_MAX];
  if (::realpath(raw, resolved) == nullptr) return {};
  return resolved;
}

}  // namespace daon::shell
