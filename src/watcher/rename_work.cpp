#include "watcher/rename_work.h"

#include <algorithm>
#include <cstdio>
#include <map>

#include "engine/plan/folder_names.h"
#include "engine/plan/names.h"
#include "engine/plan/scan.h"
#include "engine/run/batch_run.h"
#include "state/activity_log.h"
#include "support/path_text.h"
#include "support/terminal_escape.h"
#include "watcher/watched_tree.h"

namespace daon::watcher {

namespace {

std::string failure_line(const std::string& path, const std::string& error) {
  return "failed to normalize watched path " + display_path(path) + ": " + error;
}

engine::RunControl watch_control(const std::vector<state::WatchFolder>& folders,
                                 const engine::StopSignal* stop) {
  engine::RunControl control;
  control.stop = stop;
  // A file still changing goes back to the loop, which waits for it without holding up others.
  control.changing_rounds = 0;
  control.open_folder = [&folders](const std::string& folder) {
    return open_in_watched_tree(folders, folder);
  };
  return control;
}

// Paths with a strict ancestor in the batch are covered by that ancestor.
std::vector<std::string> outermost(const std::vector<std::string>& paths) {
  std::map<std::string, std::string> by_key;
  for (const auto& path : paths) by_key.emplace(path_key(path), path);
  std::vector<std::string> kept;
  std::string covering;
  for (const auto& [key, path] : by_key) {
    if (!covering.empty() && key.size() > covering.size() && key.starts_with(covering)) continue;
    covering = key;
    kept.push_back(path);
  }
  return kept;
}

// Whether `folder`, or a folder above it (the watched folder and those above it too), is a
// version-controlled working tree, whose entries are never renamed. `known` keeps the answers
// of one batch.
bool in_working_tree(const std::string& folder, std::map<std::string, bool>& known) {
  // The folders from `folder` up to the file system's root, each asked once per batch.
  std::vector<std::string> chain{folder};
  while (has_parent(chain.back())) {
    std::string parent = parent_path(chain.back());
    if (parent.empty() || parent == chain.back()) break;
    chain.push_back(std::move(parent));
  }
  bool inside = false;
  for (auto at = chain.rbegin(); at != chain.rend(); ++at) {
    auto [found, added] = known.emplace(path_key(*at), inside);
    if (added && !inside) found->second = engine::working_tree_at(*at).has_value();
    inside = found->second;
  }
  return inside;
}

struct NamedEntry {
  std::string path;
  std::string name;
  bool descend = false;
};

// Plans the entries of one folder against one listing, read through the folder opened within
// the watched tree. Folders to descend into are scanned; their contents come first.
void plan_folder(const std::string& parent, const std::vector<NamedEntry>& entries,
                 const std::vector<state::WatchFolder>& folders,
                 std::vector<engine::ScanTarget>& contents, std::vector<engine::ScanTarget>& own,
                 std::vector<std::string>& failures) {
  auto opened = open_in_watched_tree(folders, parent);
  if (!opened) {
    if (opened.error() == kMissingReason) return;
    for (const auto& entry : entries) failures.push_back(failure_line(entry.path, opened.error()));
    return;
  }
  auto listing_fd = fs::open_listing_no_follow(opened->get(), ".");
  if (!listing_fd) {
    for (const auto& entry : entries) {
      failures.push_back(failure_line(
          entry.path, "failed to read " + display_path(parent) + ": " + listing_fd.error().text()));
    }
    return;
  }
  auto listing = fs::list_directory(std::move(*listing_fd));
  if (!listing) {
    for (const auto& entry : entries) {
      failures.push_back(
          failure_line(entry.path, engine::listing_error_text(parent, listing.error())));
    }
    return;
  }
  std::map<std::string, const fs::DirEntry*> by_name;
  for (const auto& listed : *listing) by_name.emplace(listed.name, &listed);
  engine::TakenNames taken = engine::taken_names_of(*listing);

  for (const auto& entry : entries) {
    auto found = by_name.find(entry.name);
    if (found == by_name.end()) continue;  // gone since its event
    auto type = found->second->type;
    if (!type) {
      auto info = fs::stat_at(opened->get(), entry.name, fs::Links::no_follow);
      if (!info) continue;
      type = info->type;
    }
    if (*type != fs::FileType::regular && *type != fs::FileType::directory) continue;
    const bool is_folder = *type == fs::FileType::directory;
    if (is_folder && entry.descend) {
      auto scanned = engine::walk_directory(entry.path, true, contents);
      // A folder moved away meanwhile is no failure: its events come from where it went.
      if (!scanned && fs::exists(entry.path, fs::Links::no_follow)) {
        failures.push_back(failure_line(entry.path, scanned.error()));
      }
    }
    if (!is_valid_utf8(entry.name)) continue;
    engine::NameAnalysis plan = engine::create_rename_plan(entry.name, taken);
    if (!plan.needs_rename) continue;
    taken.insert(plan.final_name);
    own.push_back(engine::ScanTarget{
        .kind = is_folder ? engine::EntryKind::directory : engine::EntryKind::file,
        .path = entry.path,
        .parent_path = parent,
        .original_name = entry.name,
        .normalized_name = std::move(plan.normalized_name),
        .final_name = std::move(plan.final_name),
        .collision = plan.collision,
    });
  }
}

}  // namespace

WatchOutcome EngineRenameWork::normalize_paths(const std::vector<std::string>& paths,
                                               const std::vector<state::WatchFolder>& folders,
                                               uint64_t stabilization_wait_ms,
                                               const engine::StopSignal* stop) {
  WatchOutcome outcome;
  std::vector<engine::ScanTarget> contents;
  std::vector<engine::ScanTarget> own;
  std::map<std::string, std::pair<std::string, std::vector<NamedEntry>>> by_parent;
  std::map<std::string, bool> working_trees;
  for (const auto& path : outermost(paths)) {
    auto place = locate(folders, path);
    if (!place) continue;
    const state::WatchFolder& folder = *place->folder;
    if (place->below.empty()) {
      // The watched folder itself: its contents, as a sweep takes them.
      auto scanned = engine::walk_directory(folder.path, folder.recursive, contents);
      if (!scanned) outcome.failures.push_back(failure_line(path, scanned.error()));
      continue;
    }
    // Without subfolders, only the watched folder's own entries are handled.
    if (!folder.recursive && place->below.size() > 1) continue;
    const std::string parent = parent_path(path);
    // What a version control system tracks is its own: the sweeps tell of the working tree.
    if (in_working_tree(parent, working_trees)) continue;
    auto& group = by_parent[path_key(parent)];
    group.first = parent;
    group.second.push_back(NamedEntry{path, std::string(file_name(path)), folder.recursive});
  }
  for (const auto& [key, group] : by_parent) {
    plan_folder(group.first, group.second, folders, contents, own, outcome.failures);
  }
  // Deeper entries first, so that a folder comes after everything in it.
  std::stable_sort(own.begin(), own.end(), [](const auto& a, const auto& b) {
    return path_components(a.path).size() > path_components(b.path).size();
  });
  contents.insert(contents.end(), std::make_move_iterator(own.begin()),
                  std::make_move_iterator(own.end()));
  const engine::NormalizeOptions options{stabilization_wait_ms, true, false};
  outcome.results = engine::run_targets(contents, options, {}, watch_control(folders, stop));
  return outcome;
}

Result<std::vector<engine::RenameResult>> EngineRenameWork::sweep_folder(
    const state::WatchFolder& folder, uint64_t stabilization_wait_ms, const SweepLimits& limits,
    const engine::StopSignal* stop) {
  const engine::SkipListener listener{
      .keep_going = true,
      .skipped =
          [&](const engine::SkippedEntry& skipped) {
            if (skipped.why != engine::SkippedEntry::Why::name_not_utf8 &&
                skipped.why != engine::SkippedEntry::Why::left_alone && limits.unreadable) {
              limits.unreadable(skipped);
            }
          },
      .stop = stop,
      .not_entered = limits.looked_at_elsewhere,
  };
  auto targets = engine::scan_directory(folder.path, folder.recursive, listener);
  if (!targets) return fail(std::move(targets.error()));
  if (limits.skip) {
    std::erase_if(*targets,
                  [&](const engine::ScanTarget& target) { return limits.skip(target.path); });
  }
  const std::vector<state::WatchFolder> tree{folder};
  const engine::NormalizeOptions options{stabilization_wait_ms, folder.recursive, false};
  // A sweep settles as events do: what changed within the quiet period (events it never saw, or
  // has not read yet) waits as its events would make it wait.
  engine::RunControl control = watch_control(tree, stop);
  control.quiet_period = sweep_quiet_period_;
  return engine::run_targets(*targets, options, {}, control);
}

Status EngineRenameWork::append_log(const std::string& log_path,
                                    const std::vector<engine::RenameResult>& results) {
  return state::append_rename_results(log_path, results);
}

void print_to_stderr(const std::string& line) {
  std::string text = escape_for_terminal(line) + "\n";
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

}  // namespace daon::watcher
