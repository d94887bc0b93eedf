#include "shell/login_item.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "support/fs.h"
#include "support/path_text.h"

namespace daon::shell {

Status check_executable_path(const std::string& executable) {
  if (!fs::exists(executable)) return fail("app path doesn't exist: " + display_path(executable));
  if (executable.empty() || executable.front() != '/') {
    return fail("app path is not absolute: " + display_path(executable));
  }
  return {};
}

Result<std::string> home_directory() {
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') return home;
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 &&
      found != nullptr && found->pw_dir != nullptr && *found->pw_dir != '\0') {
    return std::string(found->pw_dir);
  }
  return fail("unknown path");
}

}  // namespace daon::shell
