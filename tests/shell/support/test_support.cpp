/*
 * Gives tests an environment of their own: home and XDG variables that point into a temporary
 * root, and a PATH that finds fake programs first.
 */
#include "support/test_support.h"

#include <cstdlib>
#include <filesystem>

namespace daon::test {

namespace stdfs = std::filesystem;

TestHome::TestHome()
    : home_("HOME", root_ / "home"),
      data_("XDG_DATA_HOME", root_ / "data"),
      config_("XDG_CONFIG_HOME", root_ / "config") {
  make_dirs(home());
}

FakePrograms::FakePrograms() {
  std::string path = dir_.path();
  // The previous PATH follows the fake folder, so programs that are not faked are still found.
  if (const char* previous = std::getenv("PATH")) path += std::string(":") + previous;
  path_.emplace("PATH", path);
}

void FakePrograms::add_script(const std::string& name, const std::string& body) {
  std::string file = dir_ / name;
  write_file(file, "#!/bin/sh\n" + body + "\n");
  stdfs::permissions(file, stdfs::perms::owner_all);
}

void FakePrograms::add_recorder(const std::string& name) {
  // Calling a recorder `tool` with a and b appends the line "tool a b".
  add_script(name, "echo \"" + name + " $*\" >> '" + calls_path() + "'");
}

}  // namespace daon::test
