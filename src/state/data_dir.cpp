#include "state/data_dir.h"

#include <fcntl.h>
#include <fmt/format.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "state/unique_temp_file.h"
#include "support/path_text.h"

namespace daon::state {

namespace {

constexpr std::string_view kAppIdentifier = "com.daongyeol.desktop";
constexpr std::array<std::string_view, 2> kFormerIdentifiers = {"com.ollan.nurimatch",
                                                                "com.daongyeol.app"};
constexpr std::string_view kSettingsFileName = "settings.json";
constexpr std::string_view kLogFileName = "activity.jsonl";
constexpr std::string_view kLockFileName = "daongyeol.instance.lock";
constexpr std::string_view kWatchLockFileName = "daongyeol.watch.lock";
constexpr std::string_view kSettingsLockFileName = "settings.json.lock";

std::optional<std::string> user_data_home() {
  const char* xdg = std::getenv("XDG_DATA_HOME");
  if (xdg != nullptr && xdg[0] == '/') return std::string(xdg);
  auto home = fs::home_directory();
  if (!home) return std::nullopt;
  return join_path(*home, ".local/share");
}

// Files an older version left open to others (0644) become the user's alone; links and anything
// but a regular file are left as they are.
void make_data_files_private(const std::string& folder) {
  for (std::string_view name : {kSettingsFileName, kLogFileName, kLockFileName,
                                kWatchLockFileName, kSettingsLockFileName}) {
    auto file = fs::open_data_file(join_path(folder, name), O_RDONLY);
    if (file) make_private(file->get());
  }
}

Status create_app_data_dir(const std::string& folder) {
  if (auto created = create_private_data_dir(folder); !created) {
    return fail(fmt::format("failed to create app data directory {}: {}", display_path(folder),
                            created.error().text()));
  }
  make_data_files_private(folder);
  return {};
}

bool is_directory(const std::string& path) {
  auto info = fs::stat_path(path, fs::Links::follow);
  return info && info->type == fs::FileType::directory;
}

fs::SysResult<void> copy_contents(int from, int to) {
  std::array<char, 65536> buffer{};
  for (;;) {
    auto count = fs::read_some(from, buffer.data(), buffer.size());
    if (!count) return tl::unexpected(count.error());
    if (*count == 0) return {};
    auto written = fs::write_all(to, std::string_view(buffer.data(), *count));
    if (!written) return written;
  }
}

// Copies into a temporary file beside the target and links it in without replacing anything, so
// an interrupted copy never leaves a partial target that would block every later migration.
fs::SysResult<void> copy_new_file(const std::string& source, const std::string& target) {
  // Never through a link, never blocking on a FIFO: only a regular file is copied.
  auto input = fs::open_data_file(source, O_RDONLY);
  if (!input) return tl::unexpected(input.error());

  // The copy is private (0600) whatever the former file's mode was.
  auto temp = UniqueTempFile::create_beside(target);
  if (!temp) return tl::unexpected(temp.error());
  if (auto copied = copy_contents(input->get(), temp->fd()); !copied) return copied;
  if (auto synced = fs::fsync_fd(temp->fd()); !synced) return synced;
  auto linked = fs::rename_no_replace(temp->path(), target);
  if (!linked) {
    // Something appeared at the target meanwhile: it wins, as an existing target always does.
    if (linked.error().code == EEXIST) return {};
    return linked;
  }
  temp->release();
  return {};
}

}  // namespace

fs::SysResult<void> create_private_data_dir(const std::string& folder) {
  auto created = fs::create_private_directory(folder);
  if (!created) return created;
  // A folder made earlier, by an older version or by hand, is made private again; one of
  // another user's cannot be, so say so when others may change what is in it.
  auto owned = fs::stat_path(folder, fs::Links::no_follow);
  if (!owned || owned->type != fs::FileType::directory) return {};
  if (owned->owner == fs::effective_user()) {
    if ((owned->mode & 0777) != 0700) (void)fs::set_mode(folder, 0700);
    return {};
  }
  if ((owned->mode & 022) != 0) {
    std::fprintf(stderr,
                 "daongyeol: warning: other users can write to the data folder %s (mode %04o); "
                 "chmod 700 it to keep its files private\n",
                 display_path(folder).c_str(), static_cast<unsigned>(owned->mode));
  }
  return {};
}

void make_private(int fd) {
  auto info = fs::stat_fd(fd);
  if (info && info->owner == fs::effective_user() && (info->mode & 0777) != 0600) {
    (void)fs::set_mode_fd(fd, 0600);
  }
}

Result<fs::UniqueFd> open_own_lock_file(const std::string& path) {
  // Close-on-exec (open_file adds it), so a restarted process does not inherit the lock; never
  // through a link, and only a regular file of this user's, so that no other user can hold it
  // and keep the app from starting.
  auto file = fs::open_data_file(path, O_RDWR | O_CREAT, 0600);
  if (!file) {
    return fail(fmt::format("failed to open {}: {}", display_path(path), file.error().text()));
  }
  auto owner = fs::stat_fd(file->get());
  if (!owner) {
    return fail(fmt::format("failed to open {}: {}", display_path(path), owner.error().text()));
  }
  if (owner->owner != fs::effective_user()) {
    return fail(fmt::format("failed to open {}: it belongs to another user", display_path(path)));
  }
  make_private(file->get());
  return std::move(*file);
}

DataPaths DataPaths::from_environment() {
  auto base = user_data_home();
  if (!base) return DataPaths(fail("unknown path"));
  return DataPaths(join_path(*base, kAppIdentifier));
}

Result<std::string> DataPaths::file(std::string_view name) const {
  if (!folder_) {
    return fail(fmt::format("failed to resolve app data directory: {}", folder_.error()));
  }
  return join_path(*folder_, name);
}

Result<std::string> DataPaths::settings_file() const { return file(kSettingsFileName); }
Result<std::string> DataPaths::log_file() const { return file(kLogFileName); }
Result<std::string> DataPaths::instance_lock_file() const { return file(kLockFileName); }
Result<std::string> DataPaths::watch_lock_file() const { return file(kWatchLockFileName); }

Status migrate_legacy_app_data(const DataPaths& paths) {
  const auto& folder = paths.folder();
  if (!folder) return fail(fmt::format("failed to resolve app data directory: {}", folder.error()));
  if (!has_parent(*folder)) return {};
  const std::string parent = parent_path(*folder);
  if (auto created = create_app_data_dir(*folder); !created) return created;

  for (std::string_view identifier : kFormerIdentifiers) {
    const std::string former = join_path(parent, identifier);
    if (same_path(former, *folder) || !is_directory(former)) continue;
    if (auto copied = copy_if_missing(former, *folder, std::string(kSettingsFileName)); !copied) {
      return copied;
    }
    if (auto copied = copy_if_missing(former, *folder, std::string(kLogFileName)); !copied) {
      return copied;
    }
  }
  return {};
}

Status copy_if_missing(const std::string& source_folder, const std::string& target_folder,
                       const std::string& name) {
  const std::string source = join_path(source_folder, name);
  const std::string target = join_path(target_folder, name);
  auto source_info = fs::stat_path(source, fs::Links::no_follow);
  if (!source_info || source_info->type != fs::FileType::regular) return {};
  if (fs::exists(target, fs::Links::no_follow)) return {};
  if (auto copied = copy_new_file(source, target); !copied) {
    return fail(fmt::format("failed to migrate {} to {}: {}", display_path(source),
                            display_path(target), copied.error().text()));
  }
  return {};
}

Result<std::optional<InstanceLock>> acquire_single_instance_lock(const DataPaths& paths) {
  const auto& folder = paths.folder();
  if (!folder) return fail(fmt::format("failed to resolve app data directory: {}", folder.error()));
  if (auto created = create_app_data_dir(*folder); !created) return fail(created.error());

  const std::string lock_path = join_path(*folder, kLockFileName);
  auto file = open_own_lock_file(lock_path);
  if (!file) return fail(file.error());
  auto locked = fs::try_lock_exclusive(file->get());
  if (!locked) return fail(fmt::format("failed to lock instance file: {}", locked.error().text()));
  if (!*locked) return std::optional<InstanceLock>{};
  return std::optional<InstanceLock>(InstanceLock(std::move(*file)));
}

}  // namespace daon::state
