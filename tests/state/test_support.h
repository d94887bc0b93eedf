#pragma once

#include <string>

#include "common/scoped_env.h"
#include "common/temp_dir.h"

namespace daon::test {

// Points HOME at a temporary folder and clears XDG_DATA_HOME for the life of the object, so the
// data directory is HOME/.local/share/com.daongyeol.desktop; the old values come back after.
class TempHome {
 public:
  TempHome();
  TempHome(const TempHome&) = delete;
  TempHome& operator=(const TempHome&) = delete;

  const std::string& home() const { return dir_.path(); }
  std::string data_dir() const { return home() + "/.local/share/com.daongyeol.desktop"; }
  std::string share() const { return home() + "/.local/share"; }

 private:
  TempDir dir_;
  ScopedEnv home_;
  ScopedEnv data_home_;
};

}  // namespace daon::test
