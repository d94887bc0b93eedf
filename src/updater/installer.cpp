#include "updater/installer.h"

#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <optional>

#include "support/os_error.h"
#include "support/path_text.h"
#include "updater/archive_extract.h"
#include "updater/process.h"

namespace daon::updater {
namespace {

constexpr std::string_view kPrivilegedFailure = "Failed to move the new app into place";

// $1 the bundle, $2 the new bundle, $3 where the old one is kept until the new one is in.
constexpr const char* kReplaceScript =
    "/bin/mv -T -- \"$1\" \"$3\" || exit 1\n"
    "if /bin/mv -T -- \"$2\" \"$1\"; then /bin/rm -rf -- \"$3\"; exit 0; fi\n"
    "/bin/mv -T -- \"$3\" \"$1\"\n"
    "exit 1\n";

void remove_tree(const std::string& path) {
  std::error_code ignored;
  std::filesystem::remove_all(path, ignored);
}

// A fresh folder, removed with everything in it when the install ends.
class TemporaryArea {
 public:
  // On failure, the errno of creating it.
  static tl::expected<TemporaryArea, int> create(const std::string& folder,
                                                 std::string_view prefix) {
    std::string pattern = join_path(folder, fmt::format("{}XXXXXX", prefix));
    if (::mkdtemp(pattern.data()) == nullptr) return tl::unexpected(errno);
    // Links on the way to the area must not count as links inside the bundle.
    char resolved[PATH_MAX];
    if (::realpath(pattern.c_str(), resolved) == nullptr) {
      int error = errno;
      ::rmdir(pattern.c_str());
      return tl::unexpected(error);
    }
    return TemporaryArea(resolved);
  }

  TemporaryArea(TemporaryArea&& other) noexcept : path_(std::exchange(other.path_, {})) {}
  TemporaryArea& operator=(TemporaryArea&& other) noexcept {
    if (this != &other) {
      if (!path_.empty()) remove_tree(path_);
      path_ = std::exchange(other.path_, {});
    }
    return *this;
  }
  ~TemporaryArea() {
    if (!path_.empty()) remove_tree(path_);
  }

  const std::string& path() const { return path_; }

 private:
  explicit TemporaryArea(std::string path) : path_(std::move(path)) {}
  std::string path_;
};

std::string system_temporary_folder() {
  const char* tmpdir = std::getenv("TMPDIR");
  if (tmpdir != nullptr && tmpdir[0] == '/') return tmpdir;
  return "/tmp";
}

bool is_permission_error(int code) { return code == EACCES || code == EPERM; }

// Both areas beside the bundle when its folder takes them, else both in the temporary folder.
Result<std::pair<TemporaryArea, TemporaryArea>> create_areas(const std::string& bundle) {
  std::string folder = parent_path(bundle);
  std::string_view hidden = ".";
  auto backup = TemporaryArea::create(folder, ".daongyeol-update-backup-");
  if (!backup && (is_permission_error(backup.error()) || backup.error() == EROFS)) {
    folder = system_temporary_folder();
    hidden = "";
    backup = TemporaryArea::create(folder, "daongyeol-update-backup-");
  }
  if (!backup) return fail(os_error_text(backup.error()));
  auto extract = TemporaryArea::create(folder, fmt::format("{}daongyeol-update-new-", hidden));
  if (!extract) return fail(os_error_text(extract.error()));
  return std::pair{std::move(*backup), std::move(*extract)};
}

Status replace_with_privileges(const InstallOptions& options, const std::string& bundle,
                               const std::string& new_bundle, const std::string& backup) {
  auto status = run_process(
      privileged_replace_command(options.privileged_runner, bundle, new_bundle, backup));
  if (!status || *status != 0) return fail(std::string(kPrivilegedFailure));
  return {};
}

Status move_into_place(const InstallOptions& options, const std::string& bundle,
                       const std::string& new_bundle, const std::string& backup) {
  if (auto moved = options.move(bundle, backup); !moved) {
    if (is_permission_error(moved.error().code)) {
      return replace_with_privileges(options, bundle, new_bundle, backup);
    }
    return fail(moved.error().text());
  }
  std::error_code code;
  if (std::filesystem::symlink_status(bundle, code).type() !=
      std::filesystem::file_type::not_found) {
    std::filesystem::remove_all(bundle, code);
    if (code) {
      std::string error = os_error_text(code.value());
      (void)options.move(backup, bundle);
      return fail(error);
    }
  }
  if (auto moved = options.move(new_bundle, bundle); !moved) {
    // The previous bundle goes back, so that a failed install leaves a working application.
    (void)options.move(backup, bundle);
    return fail(moved.error().text());
  }
  return {};
}

// The new bundle's folder gets the archive's top-level mode, or else the old bundle's, instead
// of the private mode of a fresh temporary folder.
void set_bundle_mode(const std::string& new_bundle, const std::string& bundle,
                     std::optional<mode_t> archive_mode) {
  mode_t mode = 0755;
  struct stat info {};
  if (archive_mode) {
    mode = *archive_mode & 0755;
  } else if (::stat(bundle.c_str(), &info) == 0) {
    mode = info.st_mode & 0777;
  }
  ::chmod(new_bundle.c_str(), mode | S_IRWXU);
}

}  // namespace

std::vector<std::string> privileged_replace_command(const std::string& runner,
                                                    const std::string& bundle,
                                                    const std::string& new_bundle,
                                                    const std::string& backup) {
  return {runner, "/bin/sh", "-c", kReplaceScript, "daongyeol-update", bundle, new_bundle, backup};
}

Status install_update_archive(std::string_view archive, const std::string& bundle,
                              const InstallOptions& options) {
  auto areas = create_areas(bundle);
  if (!areas) return fail(areas.error());
  auto& [backup_area, extract_area] = *areas;

  auto extracted = extract_update_archive(archive, extract_area.path());
  if (!extracted) return fail(extracted.error());
  set_bundle_mode(extract_area.path(), bundle, extracted->root_mode);

  std::string backup = join_path(backup_area.path(), "current_app");
  if (auto moved = move_into_place(options, bundle, extract_area.path(), backup); !moved) {
    return moved;
  }
  (void)run_process({"touch", bundle});
  return {};
}

}  // namespace daon::updater
