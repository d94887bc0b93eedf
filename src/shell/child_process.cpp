/*
 * Starts child processes through one spawn function, which sets up streams, descriptors and
 * signals before the program runs. One caller collects the child's output through a pipe and waits
 * for its exit; the other two return the process id at once and leave the waiting to a background
 * thread. Failures come back as error text in the result.
 */
#include "shell/child_process.h"

#include <fcntl.h>
#include <signal.h>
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

class SpawnAttributes {
 public:
  SpawnAttributes() { posix_spawnattr_init(&attributes_); }
  SpawnAttributes(const SpawnAttributes&) = delete;
  SpawnAttributes& operator=(const SpawnAttributes&) = delete;
  ~SpawnAttributes() { posix_spawnattr_destroy(&attributes_); }
  posix_spawnattr_t* get() { return &attributes_; }

 private:
  posix_spawnattr_t attributes_;
};

// The pointers refer to the strings in argv, which must outlive the returned vector and stay
// unchanged. The closing null marks the end of the list for posix_spawnp.
std::vector<char*> argument_vector(const std::vector<std::string>& argv) {
  std::vector<char*> pointers;
  pointers.reserve(argv.size() + 1);
  for (const auto& argument : argv) pointers.push_back(const_cast<char*>(argument.c_str()));
  pointers.push_back(nullptr);
  return pointers;
}

// Where a child's output and errors go; its input is always /dev/null.
struct ChildOutput {
  bool inherited = false;  // this process's own standard output and error
  int fd = -1;             // else here, or /dev/null when negative
};

// The actions run in the child in the order added. Output and errors end up on the same open file,
// so their text arrives in the order written.
int set_streams(posix_spawn_file_actions_t* actions, const ChildOutput& output) {
  int rc = posix_spawn_file_actions_addopen(actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  if (rc != 0 || output.inherited) return rc;
  if (output.fd >= 0) {
    rc = posix_spawn_file_actions_adddup2(actions, output.fd, STDOUT_FILENO);
    if (rc == 0) rc = posix_spawn_file_actions_adddup2(actions, output.fd, STDERR_FILENO);
    return rc;
  }
  rc = posix_spawn_file_actions_addopen(actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  if (rc == 0) rc = posix_spawn_file_actions_adddup2(actions, STDOUT_FILENO, STDERR_FILENO);
  return rc;
}

// No signal blocked (a thread that waits for signals blocks them), and the signals a parent may
// ignore or catch at their default action.
int set_signals(posix_spawnattr_t* attributes) {
  sigset_t none;
  sigemptyset(&none);
  sigset_t defaults;
  sigemptyset(&defaults);
  for (const int signal : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGCHLD}) {
    sigaddset(&defaults, signal);
  }
  int rc = posix_spawnattr_setsigmask(attributes, &none);
  if (rc == 0) rc = posix_spawnattr_setsigdefault(attributes, &defaults);
  // Without these flags posix_spawn ignores the mask and the default set stored above.
  if (rc == 0)
    rc = posix_spawnattr_setflags(attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  return rc;
}

// The one call that starts a child.
Result<pid_t> spawn(const std::string& program, const std::vector<std::string>& argv,
                    const ChildOutput& output) {
  if (program.empty() || argv.empty()) return fail(os_error_text(EINVAL));
  SpawnActions actions;
  int rc = set_streams(actions.get(), output);
  // Added after the stream actions because it closes descriptor 3 and up, including the pipe end
  // they duplicate from.
  if (rc == 0) rc = posix_spawn_file_actions_addclosefrom_np(actions.get(), STDERR_FILENO + 1);
  SpawnAttributes attributes;
  if (rc == 0) rc = set_signals(attributes.get());
  if (rc != 0) return fail(os_error_text(rc));
  auto pointers = argument_vector(argv);
  pid_t pid = -1;
  // A program name without a slash is looked up in PATH; argv[0] is only what the child sees as
  // its own name.
  rc = posix_spawnp(&pid, program.c_str(), actions.get(), attributes.get(), pointers.data(),
                    environ);
  if (rc != 0) return fail(os_error_text(rc));
  return pid;
}

Result<int> wait_for(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return fail(last_os_error_text());
  }
  // An exit with status 3 gives 3; a child ended by a signal has no exit status and gives -1.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void reap_in_background(pid_t pid) {
  try {
    std::thread([pid] { (void)wait_for(pid); }).detach();
  } catch (const std::system_error&) {
    // Without a waiter the child stays a zombie until we exit; it still runs.
  }
}

}  // namespace

Result<ProcessOutput> run_captured(const std::vector<std::string>& argv) {
  if (argv.empty()) return fail(os_error_text(EINVAL));
  auto pipe = fs::open_pipe();
  if (!pipe) return fail(pipe.error().text());
  auto [read_end, write_end] = std::move(*pipe);
  auto pid = spawn(argv[0], argv, ChildOutput{false, write_end.get()});
  // While this process held its own write end, the read loop below would never see the end of the
  // output.
  write_end.reset();
  if (!pid) return fail(pid.error());

  ProcessOutput result;
  char buffer[4096];
  for (;;) {
    auto count = fs::read_some(read_end.get(), buffer, sizeof buffer);
    if (!count || *count == 0) break;
    result.output.append(buffer, *count);
  }
  // Waiting comes after reading: a child blocked on a full pipe could not exit, and both sides
  // would hang.
  auto status = wait_for(*pid);
  if (!status) return fail(status.error());
  result.exit_status = *status;
  return result;
}

// The background thread reaps the child, so callers must not wait for the returned id, which may
// already be gone.
Result<pid_t> start_detached(const std::vector<std::string>& argv) {
  // Checked here as well as in spawn, since argv[0] is read before spawn is entered.
  if (argv.empty()) return fail(os_error_text(EINVAL));
  auto pid = spawn(argv[0], argv, ChildOutput{});
  if (pid) reap_in_background(*pid);
  return pid;
}

Result<pid_t> start_program(const std::string& program, const std::vector<std::string>& argv) {
  auto pid = spawn(program, argv, ChildOutput{true, -1});
  if (pid) reap_in_background(*pid);
  return pid;
}

}  // namespace daon::shell
