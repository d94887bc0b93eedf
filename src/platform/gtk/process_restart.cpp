#include "platform/gtk/process_restart.h"

#include <fmt/format.h>
#include <glib.h>
#include <unistd.h>

#include <array>
#include <climits>

#include "platform/gtk/gobject_ptr.h"
#include "support/os_error.h"

namespace daon::gtk {

Status start_program(const std::string& program, const std::vector<std::string>& arguments) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  if (arguments.empty()) argv.push_back(const_cast<char*>(program.c_str()));
  argv.push_back(nullptr);

  GError* raw_error = nullptr;
  // The first entry is the file to run, the rest the new process's argv (argument 0 included).
  gboolean started = g_spawn_async(nullptr, argv.data(), nullptr, G_SPAWN_FILE_AND_ARGV_ZERO,
                                   nullptr, nullptr, nullptr, &raw_error);
  GErrorPtr error(raw_error);
  if (!started) return fail(fmt::format("failed to restart {}: {}", program, error->message));
  return {};
}

}  // namespace daon::gtk
