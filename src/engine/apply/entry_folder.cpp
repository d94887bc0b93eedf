/*
 * Works on the entries of one folder through a descriptor held open on it, so that an operation
 * reaches the folder that was opened even if its path later leads elsewhere. enter must be called
 * for a target first; it reports no failure itself but keeps it for the calls that follow. Each of
 * these uses the descriptor when the target belongs to the folder held, and otherwise goes by the
 * full path if reaches_by_path allows it, or gives up.
 */
#include "engine/apply/entry_folder.h"

#include <fmt/format.h>

#include <cerrno>

#include "engine/plan/folder_names.h"
#include "support/path_text.h"

namespace daon::engine {

namespace {

// The target's path is its folder joined with its name, as a scan plans it.
bool is_named_in_folder(const ScanTarget& target) {
  // The name is handed to calls relative to the descriptor, where a slash or ".." would lead out
  // of the folder.
  const std::string_view name = target.original_name;
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string_view::npos) {
    return false;
  }
  const std::string_view path = target.path;
  if (!path.ends_with(name)) return false;
  const std::string_view head = path.substr(0, path.size() - name.size());
  const std::string_view folder = target.parent_path;
  // What precedes the name must be the folder and one slash: "/a/" for "/a/b" in "/a", just "/"
  // for "/b" in the root, nothing for an empty folder. "/a//b" does not match, its head being one
  // byte too long.
  if (folder.empty()) return head.empty();
  if (folder.ends_with('/')) return head == folder;
  return head.size() == folder.size() + 1 && head.starts_with(folder) && head.back() == '/';
}

bool is_single_name(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

}  // namespace

void EntryFolder::enter(const ScanTarget& target) {
  // Targets of the same folder share one descriptor. A failed open is remembered too and not tried
  // again until a target names another folder or identity.
  if (entered_ && path_ == target.parent_path && identity_ == target.parent_identity) return;
  entered_ = true;
  path_ = target.parent_path;
  identity_ = target.parent_identity;
  open_failure_.reset();
  open_error_.reset();
  // Emptied before the open, so that after a failure holds answers false and no call works on the
  // previous folder.
  fd_ = fs::UniqueFd();
  // An opener's failure is kept as text, that of the plain open as a system error; unreachable
  // tells the two apart.
  if (opener_) {
    auto opened = opener_(path_);
    if (!opened) {
      open_failure_ = std::move(opened.error());
      return;
    }
    fd_ = std::move(*opened);
  } else {
    auto opened = fs::open_folder(listing_path(path_));
    if (!opened) {
      // Reported by the calls themselves (a folder gone makes its entries Missing).
      open_error_ = opened.error();
      return;
    }
    fd_ = std::move(*opened);
  }
  if (!identity_) return;
  // Asks the open descriptor, not the path, so the folder compared is the very one used
  // afterwards. A failed stat counts as a mismatch.
  auto info = fs::stat_fd(fd_.get());
  if (!info || FolderIdentity{info->device, info->inode} != *identity_) {
    fd_ = fs::UniqueFd();
    open_failure_ =
        fmt::format("the folder {} is no longer the one that was scanned", display_path(path_));
  }
}

bool EntryFolder::holds(const ScanTarget& target) const {
  return fd_ && entered_ && path_ == target.parent_path && is_named_in_folder(target);
}

bool EntryFolder::holds_name(const ScanTarget& target, const std::string& name) const {
  // Both names are checked, since either one could otherwise point outside the folder.
  return holds(target) && is_single_name(name);
}

tl::unexpected<fs::SysError> EntryFolder::unreachable() const {
  // A system error is passed on as it came. A failure known only as text has no errno of its own
  // and answers ELOOP; a target or name that does not match answers EINVAL.
  if (open_error_) return tl::unexpected(*open_error_);
  // Refused, or not a name in the folder held: nothing to reach it through.
  return tl::unexpected(fs::SysError{open_failure_ ? ELOOP : EINVAL});
}

fs::SysResult<fs::FileStat> EntryFolder::stat_entry(const ScanTarget& target,
                                                    fs::Links links) const {
  if (holds(target)) return fs::stat_at(fd_.get(), target.original_name, links);
  if (!reaches_by_path()) return unreachable();
  return fs::stat_path(target.path, links);
}

fs::SysResult<fs::FileStat> EntryFolder::stat_sibling(const ScanTarget& target,
                                                      const std::string& name,
                                                      fs::Links links) const {
  if (holds_name(target, name)) return fs::stat_at(fd_.get(), name, links);
  if (!reaches_by_path()) return unreachable();
  return fs::stat_path(join_path(target.parent_path, name), links);
}

fs::SysResult<void> EntryFolder::rename_no_replace(const ScanTarget& target,
                                                   const std::string& final_name) const {
  // Old and new name go through the same descriptor, so the entry cannot end up in another folder.
  if (holds_name(target, final_name)) {
    return fs::rename_no_replace_at(fd_.get(), target.original_name, final_name);
  }
  if (!reaches_by_path()) return unreachable();
  return fs::rename_no_replace(target.path, join_path(target.parent_path, final_name));
}

fs::SysResult<void> EntryFolder::rename_plain(const ScanTarget& target,
                                              const std::string& final_name) const {
  if (holds_name(target, final_name)) {
    return fs::rename_plain_at(fd_.get(), target.original_name, final_name);
  }
  if (!reaches_by_path()) return unreachable();
  return fs::rename_plain(target.path, join_path(target.parent_path, final_name));
}

fs::SysResult<void> EntryFolder::remove_entry(const ScanTarget& target) const {
  if (holds(target)) return fs::remove_file_at(fd_.get(), target.original_name);
  if (!reaches_by_path()) return unreachable();
  return fs::remove_file(target.path);
}

TakenNames EntryFolder::current_names(const ScanTarget& target) const {
  // Only the folder has to match here, because the listing does not use the target's name.
  if (fd_ && entered_ && path_ == target.parent_path) return current_names_at(fd_.get());
  // There is no error to return: an unreachable folder answers a default TakenNames.
  if (!reaches_by_path()) return {};
  // Qualified because the member of the same name hides the free function.
  return engine::current_names(target.parent_path);
}

}  // namespace daon::engine
