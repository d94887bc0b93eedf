#pragma once

#include <optional>
#include <string>
#include <vector>

namespace daon::test {

// A fresh folder under /tmp, removed with everything in it at the end.
class TempDir {
 public:
  TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir();
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Sets (or with nothing, unsets) an environment variable for the life of the object.
class ScopedEnv {
 public:
  ScopedEnv(std::string name, std::optional<std::string> value);
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;
  ~ScopedEnv();

 private:
  std::string name_;
  std::optional<std::string> previous_;
};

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

void make_dirs(const std::string& path);
void write_file(const std::string& path, const std::string& content);
std::optional<std::string> read_file(const std::string& path);
bool exists(const std::string& path);
std::vector<std::string> read_lines(const std::string& path);

// Every entry below `root` with its type and content, for "nothing changed" checks.
std::vector<std::string> snapshot_tree(const std::string& root);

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

// Drops the calling thread's power to ignore permission bits (root's CAP_DAC_OVERRIDE and
// CAP_DAC_READ_SEARCH) for its lifetime, so that a chmod 000 folder really cannot be read.
class WithoutPermissionOverride {
 public:
  WithoutPermissionOverride();
  WithoutPermissionOverride(const WithoutPermissionOverride&) = delete;
  WithoutPermissionOverride& operator=(const WithoutPermissionOverride&) = delete;
  ~WithoutPermissionOverride();

 private:
  bool changed_ = false;
};

// The name in decomposed form (NFD) of "한글" and friends, for making targets.
std::string nfd(const std::string& composed);

}  // namespace daon::test
