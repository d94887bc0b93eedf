/*
 * Holds the path check and home folder lookup that login item forms share, with failures turned
 * into message texts.
 */
#include "shell/login_item.h"

#include "support/fs.h"
#include "support/path_text.h"

namespace daon::shell {

Status check_executable_path(const std::string& executable) {
  if (!fs::exists(executable)) return fail("app path doesn't exist: " + display_path(executable));
  // Testing for empty first matters, as front() on an empty string is undefined.
  if (executable.empty() || executable.front() != '/') {
    return fail("app path is not absolute: " + display_path(executable));
  }
  return {};
}

Result<std::string> home_directory() {
  auto home = fs::home_directory();
  if (!home) return fail("unknown path");
  return std::move(*home);
}

}  // namespace daon::shell
