#include "cli_runner.h"

#include <string_view>

extern char** environ;

namespace daon::test {

namespace {

std::vector<std::string> child_environment(const std::string& home) {
  std::vector<std::string> env;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    std::string_view text = *entry;
    if (text.starts_with("HOME=") || text.starts_with("XDG_")) continue;
    env.emplace_back(text);
  }
  env.push_back("HOME=" + home);
  env.push_back("XDG_DATA_HOME=" + home + "/data");
  env.push_back("XDG_CONFIG_HOME=" + home + "/config");
  return env;
}

}  // namespace

RunResult run_cli(const std::vector<std::string>& args, const std::string& home,
                  bool stderr_terminal) {
  std::vector<std::string> argv{DAONGYEOL_CLI};
  argv.insert(argv.end(), args.begin(), args.end());
  return run_program(argv, {child_environment(home), stderr_terminal});
}

}  // namespace daon::test
