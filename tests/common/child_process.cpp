/*
 * Starts a program with its input and output on pipes, reads its output line by line under a time
 * limit, and reaps it exactly once. `status_` is the shared state: while it is empty the child has
 * not been reaped and `pid_` may be signalled or waited for.
 */
#include "common/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <utility>

#include "common/eventually.h"
#include "common/run_program.h"

extern char** environ;

namespace daon::test {

ChildProcess::ChildProcess(const std::vector<std::string>& argv,
                           const std::optional<std::string>& stderr_file) {
  int in[2];
  int out[2];
  // Close-on-exec keeps the child from inheriting this process's pipe ends. If it held the write
  // end of its own input, `close_input` would never give it an end of file.
  if (::pipe2(in, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  if (::pipe2(out, O_CLOEXEC) != 0) {
    ::close(in[0]);
    ::close(in[1]);
    throw std::runtime_error("pipe failed");
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  if (stderr_file) {
    posix_spawn_file_actions_addopen(&actions, 2, stderr_file->c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
  }
  // The spawn call wants writable, null-terminated strings, so it gets pointers into this copy,
  // which has to outlive the call.
  std::vector<std::string> texts = argv;
  std::vector<char*> arguments;
  for (auto& text : texts) arguments.push_back(text.data());
  arguments.push_back(nullptr);
  const int rc =
      ::posix_spawnp(&pid_, arguments[0], &actions, nullptr, arguments.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(in[0]);
  ::close(out[1]);
  // The child's ends are closed here by now; an open `out[1]` would keep `read_line` from ever
  // seeing the end of output.
  input_ = in[1];
  output_ = out[0];
  if (rc != 0) {
    status_ = -1;  // nothing to reap
    throw std::runtime_error("cannot start " + argv.at(0));
  }
}

ChildProcess::~ChildProcess() {
  if (!status_) {
    ::kill(pid_, SIGKILL);
    status_ = wait_for_exit(pid_);
  }
  if (input_ >= 0) ::close(input_);
  if (output_ >= 0) ::close(output_);
}

std::optional<std::string> ChildProcess::read_line(std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    // Buffered text is used before the clock is checked. If `a\nb\n` arrives in one read, this
    // call returns `a` and the next returns `b` without reading.
    if (size_t feed = pending_.find('\n'); feed != std::string::npos) {
      std::string line = pending_.substr(0, feed);
      pending_.erase(0, feed + 1);
      return line;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    pollfd source{output_, POLLIN, 0};
    // A timeout or an interrupted poll goes back to the deadline check above.
    if (::poll(&source, 1, static_cast<int>(left.count())) <= 0) continue;
    char buffer[4096];
    const ssize_t count = ::read(output_, buffer, sizeof buffer);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) {
      // The end of its output: an unfinished last line still counts as one.
      if (pending_.empty()) return std::nullopt;
      return std::exchange(pending_, {});
    }
    pending_.append(buffer, static_cast<size_t>(count));
  }
}

void ChildProcess::close_input() {
  if (input_ >= 0) ::close(input_);
  input_ = -1;
}

void ChildProcess::send(int signal) {
  // A reaped process id may be reused by the system, so no signal is sent after that.
  if (!status_) ::kill(pid_, signal);
}

std::optional<int> ChildProcess::wait(std::chrono::milliseconds limit) {
  if (status_) return status_;
  // Looks without reaping, so that the one reaping wait below gives the status.
  const bool ended = eventually(
      [&] {
        siginfo_t info{};
        return ::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
               info.si_pid == pid_;
      },
      limit);
  if (!ended) return std::nullopt;
  status_ = wait_for_exit(pid_);
  return status_;
}

}  // namespace daon::test
