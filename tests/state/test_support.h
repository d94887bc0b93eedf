#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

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

// A child process with its standard input and output on pipes; killed and reaped at the end.
class ChildProcess {
 public:
  explicit ChildProcess(const std::vector<std::string>& argv);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // One line of its output, without the line feed; empty at the end of its output.
  std::string read_line();
  // Everything it writes until it closes its output.
  std::string read_all();
  void close_input();
  void kill_now();
  // The exit status, or 128 + the signal number.
  int wait();
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  int input_ = -1;
  int output_ = -1;
  std::string pending_;
  bool reaped_ = false;
  int status_ = 0;
};

}  // namespace daon::test
