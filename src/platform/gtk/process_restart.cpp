/*
 * Wraps the shell's process launch and turns its error into one that names the program.
 */
#include "platform/gtk/process_restart.h"

#include <fmt/format.h>

#include "shell/child_process.h"

namespace daon::gtk {

Status start_program(const std::string& program, const std::vector<std::string>& arguments) {
  std::vector<std::string> argv = arguments;
  // An empty list would leave the new process without an argument 0.
  if (argv.empty()) argv.push_back(program);
  auto started = shell::start_program(program, argv);
  if (!started) return fail(fmt::format("failed to restart {}: {}", program, started.error()));
  return {};
}

}  // namespace daon::gtk
