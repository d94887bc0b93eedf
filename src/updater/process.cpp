/*
 * Runs a program to its end with posix_spawnp and waitpid and folds the outcome into one number.
 */
#include "updater/process.h"

#include <fmt/format.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>

#include "support/os_error.h"
#include "support/path_text.h"

extern char** environ;

namespace daon::updater {

Result<int> run_process(const std::vector<std::string>& argv) {
  if (argv.empty()) return fail("failed to start a process: no program given");
  std::vector<char*> arguments;
  for (const auto& argument : argv) arguments.push_back(const_cast<char*>(argument.c_str()));
  // The argument array of posix_spawnp must end with a null pointer.
  arguments.push_back(nullptr);

  pid_t pid = 0;
  int rc = posix_spawnp(&pid, arguments[0], nullptr, nullptr, arguments.data(), environ);
  // posix_spawnp returns the error number itself rather than setting errno.
  if (rc != 0) {
    return fail(display_path(fmt::format("failed to start {}: {}", argv[0], os_error_text(rc))));
  }
  int status = 0;
  // A signal handled in this process can interrupt the wait, so EINTR repeats it.
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) {
      return fail(
          display_path(fmt::format("failed to wait for {}: {}", argv[0], last_os_error_text())));
    }
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  // A child ended by SIGKILL, signal 9, gives 137.
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return 255;
}

}  // namespace daon::updater
