#pragma once

#include <string>

#include "common/scoped_env.h"
#include "common/temp_dir.h"
#include "engine/records.h"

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

// A successful rename of "/folder/{name}" to "/folder/{name}-final", as the log records it.
inline engine::RenameResult result_named(const std::string& name) {
  engine::RenameResult result;
  result.status = engine::RenameStatus::success;
  result.kind = engine::EntryKind::file;
  result.original_path = "/folder/" + name;
  result.final_path = "/folder/" + name + "-final";
  result.original_name = name;
  result.final_name = name + "-final";
  return result;
}

}  // namespace daon::test
