#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace daon::test {

// A running child process with its standard input and output on pipes, started without a shell;
// killed and reaped at the end.
class ChildProcess {
 public:
  // `stderr_file` receives its standard error; nothing: it shares this process's.
  explicit ChildProcess(const std::vector<std::string>& argv,
                        const std::optional<std::string>& stderr_file = std::nullopt);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // The next line of its output without the line feed; nothing at the end of its output or when
  // no line comes within `limit`.
  std::optional<std::string> read_line(std::chrono::milliseconds limit = std::chrono::seconds(120));
  void close_input();
  void send(int signal);
  // The exit status, or 128 + the signal number that ended it; nothing when it does not end
  // within `limit`.
  std::optional<int> wait(std::chrono::milliseconds limit = std::chrono::seconds(120));
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  int input_ = -1;
  int output_ = -1;
  std::string pending_;
  std::optional<int> status_;
};

}  // namespace daon::test
