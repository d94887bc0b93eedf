#include "state/settings.h"

#include <fcntl.h>
#include <fmt/format.h>

#include <algorithm>
#include <unordered_set>

#include "state/data_dir.h"
#include "state/settings_lock.h"
#include "state/unique_temp_file.h"
#include "support/path_text.h"
#include "support/record_reader.h"

namespace daon::state {

namespace {

constexpr uint64_t kMinStabilizationWaitMs = 1000;
constexpr uint64_t kMaxStabilizationWaitMs = 10000;
constexpr uint64_t kLargestSettingsFile = uint64_t{16} << 20;

// Where the new content goes: through a symbolic link to the file it names, so that a linked
// settings file stays linked.
std::string replacement_target(const std::string& path) {
  auto link = fs::stat_path(path, fs::Links::no_follow);
  if (!link || link->type != fs::FileType::symlink) return path;
  auto resolved = fs::real_path(path);
  return resolved ? std::move(*resolved) : path;
}

// The folder's own entry is flushed so that the rename survives a power loss. Some file systems
// refuse to flush folders; the file itself is complete either way.
void flush_folder(const std::string& file) {
  const std::string parent = parent_path(file);
  auto fd = fs::open_file(parent.empty() ? std::string(".") : parent, O_RDONLY | O_DIRECTORY);
  if (fd) (void)fs::fsync_fd(fd->get());
}

// Writes the whole content to a new file beside `path`, flushes it and renames it over `path`:
// a reader sees the old content or the new, never a part; a failed write leaves the old file.
fs::SysResult<void> replace_file_atomically(const std::string& path, std::string_view content) {
  const std::string target = replacement_target(path);
  auto temp = UniqueTempFile::create_beside(target);
  if (!temp) return tl::unexpected(temp.error());
  // The replacement is private (0600) whatever mode the old file had.
  if (auto written = fs::write_all(temp->fd(), content); !written) return written;
  if (auto synced = fs::fsync_fd(temp->fd()); !synced) return synced;
  if (auto closed = temp->close(); !closed) return closed;
  if (auto renamed = fs::rename_plain(temp->path(), target); !renamed) return renamed;
  temp->release();
  flush_folder(target);
  return {};
}

// The file's text, at most kLargestSettingsFile bytes: a settings record is small, and a huge
// file (a sparse one of 4 GiB) is refused before any of it is held in memory.
Result<std::string> read_bounded_settings(const std::string& path) {
  auto read_error = [&path](const std::string& error) {
    return fail(fmt::format("failed to read settings {}: {}", display_path(path), error));
  };
  auto file = fs::open_data_file(path, O_RDONLY);
  if (!file) return read_error(file.error().text());
  auto too_large = [&] {
    return read_error(fmt::format("the file is larger than {} MiB", kLargestSettingsFile >> 20));
  };
  if (auto info = fs::stat_fd(file->get()); info && info->size > kLargestSettingsFile) {
    return too_large();
  }
  std::string text;
  char buffer[65536];
  for (;;) {
    auto count = fs::read_some(file->get(), buffer, sizeof buffer);
    if (!count) return read_error(count.error().text());
    if (*count == 0) return text;
    // The file may grow while it is read.
    if (text.size() + *count > kLargestSettingsFile) return too_large();
    text.append(buffer, *count);
  }
}

}  // namespace

AppSettings AppSettings::normalized() const {
  AppSettings result = *this;
  result.watch_folders.clear();
  std::unordered_set<std::string> kept;
  for (const auto& folder : watch_folders) {
    if (folder.path.empty()) continue;
    if (!kept.insert(path_key(folder.path)).second) continue;
    result.watch_folders.push_back(folder);
  }
  result.stabilization_wait_ms =
      std::clamp(stabilization_wait_ms, kMinStabilizationWaitMs, kMaxStabilizationWaitMs);
  return result;
}

Json to_json(const AppSettings& settings) { return record_json(settings); }

Result<AppSettings> settings_from_json_text(std::string_view text) {
  return record_from_json_text<AppSettings>(text);
}

Result<AppSettings> settings_from_json(const Json& value) {
  return record_from_json<AppSettings>(value);
}

Result<std::string> render_settings_file(const AppSettings& settings) {
  for (const auto& folder : settings.watch_folders) {
    if (!is_valid_utf8(folder.path)) return fail("path contains invalid UTF-8 characters");
  }
  // Every path is valid UTF-8, so their display form is the path itself.
  return to_json(settings).dump(2) + "\n";
}

Result<AppSettings> load_settings_from_file(const std::string& path) {
  auto info = fs::stat_path(path, fs::Links::follow);
  if (!info) {
    if (info.error().not_found()) return AppSettings{};
    // Something is there that cannot be examined (a symbolic link loop, a folder without
    // search permission): that is an error, never a reason to fall back to the defaults.
    return fail(
        fmt::format("failed to read settings {}: {}", display_path(path), info.error().text()));
  }
  auto text = read_bounded_settings(path);
  if (!text) return fail(text.error());
  if (!is_valid_utf8(*text)) {
    return fail(fmt::format("failed to read settings {}: stream did not contain valid UTF-8",
                            display_path(path)));
  }
  auto settings = settings_from_json_text(*text);
  if (!settings) {
    return fail(
        fmt::format("failed to parse settings {}: {}", display_path(path), settings.error()));
  }
  return settings->normalized();
}

Status save_settings_to_file(const std::string& path, const AppSettings& settings) {
  const AppSettings record = settings.normalized();
  if (has_parent(path)) {
    const std::string folder = parent_path(path);
    if (auto created = create_private_data_dir(folder); !created) {
      return fail(fmt::format("failed to create settings directory {}: {}", display_path(folder),
                              created.error().text()));
    }
  }
  auto text = render_settings_file(record);
  if (!text) return fail(fmt::format("failed to serialize settings: {}", text.error()));
  // A save waits for a change another process has begun (load, change, save) to end.
  auto lock = SettingsLock::acquire(path);
  if (!lock) return fail(lock.error());
  if (auto written = replace_file_atomically(path, *text); !written) {
    return fail(
        fmt::format("failed to write settings {}: {}", display_path(path), written.error().text()));
  }
  return {};
}

}  // namespace daon::state
