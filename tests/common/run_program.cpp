/*
 * Starts a child with posix_spawnp, gathers its output through two channels and turns its wait
 * status into one number. The write ends go to the child, both read ends are drained until they
 * close, and only then is the child waited for; the other order could leave a child stuck on a
 * full pipe.
 */
#include "common/run_program.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

extern char** environ;

namespace daon::test {

namespace {

// The result points into `texts`, which must outlive it and stay unchanged; the closing null marks
// the end of the list for exec.
std::vector<char*> pointers(std::vector<std::string>& texts) {
  std::vector<char*> result;
  for (auto& text : texts) result.push_back(text.data());
  result.push_back(nullptr);
  return result;
}

// A pipe, or a pseudo-terminal pair of the size of a common terminal window.
void open_channel(int fds[2], bool terminal) {
  if (!terminal) {
    // Close-on-exec keeps these descriptors out of the child, while the copies dup2 makes on 1 and
    // 2 lose the flag and stay open.
    if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    return;
  }
  winsize size{};
  size.ws_col = 100;
  size.ws_row = 30;
  if (::openpty(&fds[0], &fds[1], nullptr, nullptr, &size) != 0) {
    throw std::runtime_error("openpty failed");
  }
  ::fcntl(fds[0], F_SETFD, FD_CLOEXEC);
  ::fcntl(fds[1], F_SETFD, FD_CLOEXEC);
}

// Reads both streams as they fill, so a chatty child never blocks on a full one.
void collect(int out_fd, int err_fd, RunResult& result) {
  pollfd fds[2] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
  std::string* sinks[2] = {&result.out, &result.err};
  int open_count = 2;
  while (open_count > 0) {
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buffer[65536];
      ssize_t count = ::read(fds[i].fd, buffer, sizeof buffer);
      if (count > 0) {
        sinks[i]->append(buffer, static_cast<size_t>(count));
      } else if (count == 0 || errno != EINTR) {
        // A pseudo-terminal reports the end of its writer as EIO.
        ::close(fds[i].fd);
        // poll ignores a negative descriptor, so the finished stream keeps its slot while the
        // other is still read.
        fds[i].fd = -1;
        --open_count;
      }
    }
  }
}

}  // namespace

RunResult run_program(const std::vector<std::string>& argv, const RunOptions& options) {
  int out[2];
  int err[2];
  open_channel(out, false);
  open_channel(err, options.stderr_terminal);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  std::vector<std::string> argv_texts = argv;
  // Without a given environment this list is empty and unused, as the call below passes `environ`.
  std::vector<std::string> env_texts = options.environment.value_or(std::vector<std::string>{});
  auto arguments = pointers(argv_texts);
  auto environment = pointers(env_texts);
  pid_t pid = -1;
  const int rc = ::posix_spawnp(&pid, arguments[0], &actions, nullptr, arguments.data(),
                                options.environment ? environment.data() : environ);
  // The write ends closed next must be gone before collect() runs: while this process holds one,
  // that stream never reaches its end.
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  ::close(err[1]);
  if (rc != 0) {
    ::close(out[0]);
    ::close(err[0]);
    throw std::runtime_error("cannot start " + argv.at(0));
  }
  RunResult result;
  collect(out[0], err[0], result);
  result.status = wait_for_exit(pid);
  return result;
}

int wait_for_exit(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  // A child killed by SIGKILL, signal 9, gives 128 + 9 = 137.
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

}  // namespace daon::test
