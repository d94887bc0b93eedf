/*
 * Runs the command line program as a child process with a private home. The environment is built
 * first, then the argument list, in which optional wrapper programs come before the program and
 * its arguments.
 */
#include "cli_runner.h"

#include <unistd.h>

#include <string_view>

extern char** environ;

namespace daon::test {

namespace {

std::vector<std::string> child_environment(const std::string& home,
                                           const std::vector<std::string>& extra) {
  std::vector<std::string> env;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    std::string_view text = *entry;
    // Dropped so that the settings and colour choice of whoever runs the tests cannot leak in; a
    // test may put NO_COLOR back through `extra`.
    if (text.starts_with("HOME=") || text.starts_with("XDG_") || text.starts_with("NO_COLOR=")) {
      continue;
    }
    env.emplace_back(text);
  }
  env.push_back("HOME=" + home);
  env.push_back("XDG_DATA_HOME=" + home + "/data");
  env.push_back("XDG_CONFIG_HOME=" + home + "/config");
  env.insert(env.end(), extra.begin(), extra.end());
  return env;
}

}  // namespace

RunResult run_cli(const std::vector<std::string>& args, const std::string& home,
                  const CliOptions& options) {
  std::vector<std::string> argv;
  // Each wrapper runs what follows it, giving setpriv, then env -C, then the program. Without root
  // there is nothing to drop.
  if (options.permissions_enforced && ::geteuid() == 0) {
    argv = {"setpriv", "--bounding-set", "-dac_override,-dac_read_search,-fowner", "--"};
  }
  if (!options.working_dir.empty()) argv.insert(argv.end(), {"env", "-C", options.working_dir});
  argv.push_back(DAONGYEOL_CLI);
  argv.insert(argv.end(), args.begin(), args.end());
  return run_program(argv, {child_environment(home, options.environment), options.stderr_terminal});
}

RunResult run_cli(const std::vector<std::string>& args, const std::string& home,
                  bool stderr_terminal) {
  CliOptions options;
  options.stderr_terminal = stderr_terminal;
  return run_cli(args, home, options);
}

}  // namespace daon::test
