#include "platform/gtk/runtime_dir.h"

#include <fmt/format.h>
#include <glib.h>
#include <glib/gstdio.h>

#include <cerrno>

#include "platform/gtk/gobject_ptr.h"
#include "support/os_error.h"

namespace daon::gtk {

Result<std::string> private_runtime_dir() {
  std::string folder = std::string(g_get_user_runtime_dir()) + "/com.daongyeol.desktop";
  if (g_mkdir_with_parents(folder.c_str(), 0700) != 0) {
    return fail(
        fmt::format("failed to create runtime folder {}: {}", folder, os_error_text(errno)));
  }
  return folder;
}

Result<std::string> write_runtime_file(std::string_view name, std::string_view bytes) {
  auto folder = private_runtime_dir();
  if (!folder) return fail(folder.error());
  std::string path = *folder + "/" + std::string(name);
  GError* raw_error = nullptr;
  if (!g_file_set_contents(path.c_str(), bytes.data(), static_cast<gssize>(bytes.size()),
                           &raw_error)) {
    GErrorPtr error(raw_error);
    return fail(fmt::format("failed to write {}: {}", path, error->message));
  }
  return path;
}

}  // namespace daon::gtk
