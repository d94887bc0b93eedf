/*
 * Provides one private folder for files that are handed on by path, and writes files into it. The
 * folder is created if needed, then checked for type, owner and mode in that order. Each write
 * repeats this before it touches a file.
 */
#include "platform/gtk/runtime_dir.h"

#include <fmt/format.h>
#include <glib.h>
#include <glib/gstdio.h>

#include <cerrno>

#include "platform/gtk/gobject_ptr.h"
#include "support/fs.h"
#include "support/os_error.h"
#include "support/path_text.h"

namespace daon::gtk {

Result<std::string> private_runtime_dir() {
  std::string folder = std::string(g_get_user_runtime_dir()) + "/com.daongyeol.desktop";
  // A folder that already exists also counts as success, with its mode unchanged, so the checks
  // below cannot be skipped.
  if (g_mkdir_with_parents(folder.c_str(), 0700) != 0) {
    return fail(display_path(
        fmt::format("failed to create runtime folder {}: {}", folder, os_error_text(errno))));
  }
  // A shared or careless runtime folder may hold one another user made first, who could then
  // put their own socket and icon in it: only a real folder of this user's is used.
  auto info = fs::stat_path(folder, fs::Links::no_follow);
  if (!info) {
    return fail(display_path(
        fmt::format("failed to use runtime folder {}: {}", folder, info.error().text())));
  }
  if (info->type != fs::FileType::directory) {
    return fail(display_path(
        fmt::format("failed to use runtime folder {}: it is not a folder", folder)));
  }
  if (info->owner != fs::effective_user()) {
    return fail(display_path(
        fmt::format("failed to use runtime folder {}: it belongs to another user", folder)));
  }
  // Comes after the owner check, since changing a mode takes ownership. A mode of 0755, for
  // example, differs from 0700 and is reset.
  if ((info->mode & 0777) != 0700) {
    if (auto set = fs::set_mode(folder, 0700); !set) {
      return fail(display_path(
          fmt::format("failed to use runtime folder {}: {}", folder, set.error().text())));
    }
  }
  return folder;
}

Result<std::string> write_runtime_file(std::string_view name, std::string_view bytes) {
  auto folder = private_runtime_dir();
  if (!folder) return fail(folder.error());
  std::string path = *folder + "/" + std::string(name);
  GError* raw_error = nullptr;
  // GLib writes a temporary file and renames it over the old one, so a reader sees the old content
  // or the new, not a part.
  if (!g_file_set_contents(path.c_str(), bytes.data(), static_cast<gssize>(bytes.size()),
                           &raw_error)) {
    GErrorPtr error(raw_error);
    return fail(fmt::format("failed to write {}: {}", path, error->message));
  }
  return path;
}

}  // namespace daon::gtk
