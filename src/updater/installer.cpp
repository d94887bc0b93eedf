#include "updater/installer.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <optional>

#include "support/fs.h"
#include "support/path_text.h"
#include "updater/archive_extract.h"
#include "updater/bundle_path.h"

namespace daon::updater {
namespace {

// ".DaonGyeol.update-" followed by mkdtemp's six characters.
std::string work_prefix(const std::string& bundle) {
  return fmt::format(".{}.update-", file_name(bundle));
}
constexpr size_t kWorkSuffixLength = 6;

// What cannot be removed stays: a later start tidies it up.
void remove_tree(const std::string& path) { (void)fs::remove_tree(path); }

// A fresh folder beside the bundle, removed with everything in it unless released.
class WorkFolder {
 public:
  static Result<WorkFolder> create(const std::string& bundle) {
    auto created = fs::create_unique_directory(join_path(parent_path(bundle), work_prefix(bundle)));
    if (!created) return fail(created.error().text());
    return WorkFolder(std::move(*created));
  }

  WorkFolder(WorkFolder&& other) noexcept : path_(std::exchange(other.path_, {})) {}
  WorkFolder& operator=(WorkFolder&&) = delete;
  ~WorkFolder() {
    if (!path_.empty()) remove_tree(path_);
  }

  const std::string& path() const { return path_; }

 private:
  explicit WorkFolder(std::string path) : path_(std::move(path)) {}
  std::string path_;
};

// The new tree must be an app folder that can start, or the next start would find no program.
Status check_app_folder(const std::string& folder) {
  for (std::string_view part : {kBundleProgram, kBundleMarker}) {
    auto info = fs::stat_path(join_path(folder, part), fs::Links::no_follow);
    if (!info || info->type != fs::FileType::regular) {
      return fail(
          fmt::format("failed to install the update: the archive holds no app folder ({} "
                      "is missing)",
                      part));
    }
  }
  if (!fs::check_access(join_path(folder, kBundleProgram), X_OK)) {
    return fail(fmt::format("failed to install the update: {} is not executable", kBundleProgram));
  }
  return {};
}

// The version the marker of the app folder names, from its line "version: X"; the marker is a
// few lines, so a large one is not one.
std::optional<std::string> marker_version(const std::string& folder) {
  constexpr uint64_t kLargestMarker = 4096;
  const std::string marker = join_path(folder, kBundleMarker);
  auto info = fs::stat_path(marker, fs::Links::no_follow);
  if (!info || info->size > kLargestMarker) return std::nullopt;
  auto text = fs::read_data_file(marker);
  if (!text) return std::nullopt;
  std::string_view rest = *text;
  while (!rest.empty()) {
    const size_t end = std::min(rest.find('\n'), rest.size());
    std::string_view line = rest.substr(0, end);
    rest.remove_prefix(std::min(end + 1, rest.size()));
    if (line.starts_with(kBundleVersionLine)) {
      return std::string(line.substr(kBundleVersionLine.size()));
    }
  }
  return std::nullopt;
}

// A signed archive of another version (an older release offered as a newer one) is not put in
// place of the running app.
Status check_app_folder_version(const std::string& folder, const std::string& expected) {
  auto found = marker_version(folder);
  if (!found) {
    return fail(fmt::format(
        "failed to install the update: the app folder does not name its version (expected {})",
        expected));
  }
  if (*found != expected) {
    return fail(display_path(fmt::format(
        "failed to install the update: the app folder is version {}, not {}", *found, expected)));
  }
  return {};
}

// The new bundle's folder gets the archive's top-level mode, or else the old bundle's, instead of
// the private mode of a fresh work folder.
void set_bundle_mode(const std::string& new_bundle, const std::string& bundle,
                     std::optional<mode_t> archive_mode) {
  mode_t mode = 0755;
  if (archive_mode) {
    mode = *archive_mode & 0755;
  } else if (auto old = fs::stat_path(bundle, fs::Links::follow)) {
    mode = old->mode & 0777;
  }
  (void)fs::set_mode(new_bundle, mode | S_IRWXU);
}

// The new tree reaches the disk before it is exchanged with the working one.
void flush_to_disk(const std::string& folder) {
  auto opened = fs::open_file(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (opened) (void)fs::sync_file_system(opened->get());
}

void step(const InstallOptions& options, InstallStep reached) {
  if (options.on_step) options.on_step(reached);
}

}  // namespace

Status install_update_archive(std::string_view archive, const std::string& bundle,
                              const InstallOptions& options) {
  auto work = WorkFolder::create(bundle);
  if (!work) return fail(work.error());

  auto extracted = extract_update_archive(archive, work->path());
  if (!extracted) return fail(extracted.error());
  if (auto checked = check_app_folder(work->path()); !checked) return checked;
  if (options.version) {
    if (auto checked = check_app_folder_version(work->path(), *options.version); !checked) {
      return checked;
    }
  }
  set_bundle_mode(work->path(), bundle, extracted->root_mode);
  flush_to_disk(work->path());
  step(options, InstallStep::extracted);

  if (auto exchanged = options.exchange(work->path(), bundle); !exchanged) {
    return fail(exchanged.error().text());
  }
  step(options, InstallStep::exchanged);
  // The work folder now holds the old tree; it goes with the folder's destructor.
  remove_tree(work->path());
  step(options, InstallStep::removed_old);
  // A new modification time tells desktop caches that the app changed.
  (void)fs::touch(bundle);
  return {};
}

void remove_interrupted_update_work(const std::string& bundle) {
  std::string folder = parent_path(bundle);
  std::string prefix = work_prefix(bundle);
  auto entries = fs::list_directory(folder);
  if (!entries) return;
  for (const auto& entry : *entries) {
    const std::string& name = entry.name;
    if (!name.starts_with(prefix) || name.size() != prefix.size() + kWorkSuffixLength) continue;
    std::string path = join_path(folder, name);
    auto info = fs::stat_path(path, fs::Links::no_follow);
    if (!info || info->type != fs::FileType::directory || info->owner != fs::effective_user()) {
      continue;
    }
    remove_tree(path);
  }
}

}  // namespace daon::updater
