#pragma once

#include <optional>
#include <string>
#include <vector>

#include "common/file_helpers.h"
#include "common/scoped_env.h"
#include "common/temp_dir.h"

namespace daon::test {

// HOME, XDG_DATA_HOME and XDG_CONFIG_HOME in a temporary folder.
class TestHome {
 public:
  TestHome();
  std::string home() const { return root_ / "home"; }
  std::string data_dir() const { return root_ / "data/com.daongyeol.desktop"; }
  std::string settings_path() const { return data_dir() + "/settings.json"; }
  std::string log_path() const { return data_dir() + "/activity.jsonl"; }
  std::string autostart_entry() const { return root_ / "config/autostart/DaonGyeol.desktop"; }
  std::string launch_agents() const { return home() + "/Library/LaunchAgents"; }
  std::string root() const { return root_.path(); }

 private:
  TempDir root_;
  ScopedEnv home_;
  ScopedEnv data_;
  ScopedEnv config_;
};

// Programs of the test's own put first on PATH: each is a shell script.
class FakePrograms {
 public:
  FakePrograms();
  // A program that appends "NAME ARG1 ARG2 ..." as one line to calls().
  void add_recorder(const std::string& name);
  void add_script(const std::string& name, const std::string& body);
  std::string calls_path() const { return dir_ / "calls.log"; }
  std::vector<std::string> calls() const { return read_lines(calls_path()); }

 private:
  TempDir dir_;
  std::optional<ScopedEnv> path_;
};

}  // namespace daon::test
