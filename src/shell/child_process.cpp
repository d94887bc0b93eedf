#include "shell/child_process.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "support/fs.h"
#include "support/os_error.h"

extern char** environ;

namespace daon::shell {

namespace {

class SpawnActions {
 public:
  SpawnActions() { posix_spawn_file_actions_init(&actions_); }
  SpawnActions(const SpawnActions&) = delete;
  SpawnActions& operator=(const SpawnActions&) = delete;
  ~SpawnActions() { posix_spawn_file_actions_destroy(&actions_); }
  posix_spawn_file_actions_t* get() { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_;
};

std::vector<char*> argument_vector(const std::vector<std::string>& argv) {
  std::vector<char*> pointers;
  pointers.reserve(argv.size() + 1);
  for (const auto& argument : argv) pointers.push_back(const_cast<char*>(argument.c_str()));
  pointers.push_back(nullptr);
  return pointers;
}

// The one call that starts a child: stdin from /dev/null, stdout and stderr to `output_fd`
// (or /dev/null when it is negative).
Result<pid_t> spawn(const std::vector<std::string>& argv, int output_fd) {
  if (argv.empty()) return fail(os_error_text(EINVAL));
  SpawnActions actions;
  int rc = posix_spawn_file_actions_addopen(actions.get(), STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  if (rc == 0 && output_fd >= 0) {
    rc = posix_spawn_file_actions_adddup2(actions.get(), output_fd, STDOUT_FILENO);
    if (rc == 0) rc = posix_spawn_file_actions_adddup2(actions.get(), output_fd, STDERR_FILENO);
  } else if (rc == 0) {
    rc = posix_spawn_file_actions_addopen(actions.get(), STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    if (rc == 0) rc = posix_spawn_file_actions_adddup2(actions.get(), STDOUT_FILENO, STDERR_FILENO);
  }
  if (rc != 0) return fail(os_error_text(rc));
  auto pointers = argument_vector(argv);
  pid_t pid = -1;
  rc = posix_spawnp(&pid, pointers[0], actions.get(), nullptr, pointers.data(), environ);
  if (rc != 0) return fail(os_error_text(rc));
  return pid;
}

Result<int> wait_for(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return fail(last_os_error_text());
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

Result<ProcessOutput> run_captured(const std::vector<std::string>& argv) {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return fail(last_os_error_text());
  fs::UniqueFd read_end(ends[0]);
  fs::UniqueFd write_end(ends[1]);
  auto pid = spawn(argv, write_end.get());
  write_end.reset();
  if (!pid) return fail(pid.error());

  ProcessOutput result;
  char buffer[4096];
  for (;;) {
    ssize_t count = ::read(read_end.get(), buffer, sizeof buffer);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) break;
    result.output.append(buffer, static_cast<size_t>(count));
  }
  auto status = wait_for(*pid);
  if (!status) return fail(status.error());
  result.exit_status = *status;
  return result;
}

Result<pid_t> start_detached(const std::vector<std::string>& argv) {
  auto pid = spawn(argv, -1);
  if (!pid) return pid;
  try {
    std::thread([child = *pid] { (void)wait_for(child); }).detach();
  } catch (const std::system_error&) {
    // Without a waiter the child stays a zombie until we exit; it still runs.
  }
  return pid;
}

}  // namespace daon::shell
