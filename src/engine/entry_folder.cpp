/*
 * Sends stat and rename calls either through one open folder, by bare name, or by whole path.
 * enter() sets the current folder, and each call asks holds() whether the target belongs to it, so
 * a target of a folder not entered goes by path.
 */
#include "engine/entry_folder.h"

#include "support/path_text.h"

namespace daon::engine {

namespace {

// The target's path is its folder joined with its name, as a scan plans it.
bool is_named_in_folder(const ScanTarget& target) {
  const std::string_view name = target.original_name;
  // Such a name does not stand for one entry directly inside the folder.
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string_view::npos) {
    return false;
  }
  const std::string_view path = target.path;
  if (!path.ends_with(name)) return false;
  const std::string_view head = path.substr(0, path.size() - name.size());
  const std::string_view folder = target.parent_path;
  if (folder.empty()) return head.empty();
  if (folder.ends_with('/')) return head == folder;
  // Exactly one slash may join the two: with folder "/d", the path "/d/a" leaves the head "/d/" (3
  // = 2 + 1), while "/d//a" leaves 4 characters and is refused.
  return head.size() == folder.size() + 1 && head.starts_with(folder) && head.back() == '/';
}

}  // namespace

void EntryFolder::enter(const ScanTarget& target) {
  // A failed open is remembered too: the same folder is not tried again until another one has been
  // entered.
  if (entered_ && path_ == target.parent_path) return;
  entered_ = true;
  path_ = target.parent_path;
  open_failure_.reset();
  if (opener_) {
    auto opened = opener_(path_);
    if (!opened) open_failure_ = std::move(opened.error());
    // On failure the empty descriptor replaces the previous folder's, so holds() cannot pair the
    // new path with the old folder.
    fd_ = opened ? std::move(*opened) : fs::UniqueFd();
    return;
  }
  auto opened = fs::open_folder(path_.empty() ? "." : path_);
  fd_ = opened ? std::move(*opened) : fs::UniqueFd();
}

bool EntryFolder::holds(const ScanTarget& target) const {
  return fd_ && entered_ && path_ == target.parent_path && is_named_in_folder(target);
}

fs::SysResult<fs::FileStat> EntryFolder::stat_entry(const ScanTarget& target,
                                                    fs::Links links) const {
  if (holds(target)) return fs::stat_at(fd_.get(), target.original_name, links);
  return fs::stat_path(target.path, links);
}

fs::SysResult<fs::FileStat> EntryFolder::stat_sibling(const ScanTarget& target,
                                                      const std::string& name,
                                                      fs::Links links) const {
  // Only a single name may go through the descriptor; an empty one or one with a slash is resolved
  // by path.
  if (holds(target) && name.find('/') == std::string::npos && !name.empty()) {
    return fs::stat_at(fd_.get(), name, links);
  }
  return fs::stat_path(join_path(target.parent_path, name), links);
}

fs::SysResult<void> EntryFolder::rename_no_replace(const ScanTarget& target,
                                                   const std::string& final_name) const {
  if (holds(target) && final_name.find('/') == std::string::npos && !final_name.empty()) {
    return fs::rename_no_replace_at(fd_.get(), target.original_name, final_name);
  }
  return fs::rename_no_replace(target.path, join_path(target.parent_path, final_name));
}

}  // namespace daon::engine
