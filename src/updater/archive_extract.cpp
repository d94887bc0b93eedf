/*
 * Unpacks a gzip-compressed tar held in memory with libarchive, one entry at a time, and gives up
 * at the first entry that breaks a rule. An entry's name is split into components, loses its
 * top-level folder and is joined to the destination; hard-link targets go through the same steps.
 * Symbolic links are judged twice: by their text before they are created, and by where they really
 * lead once the writer is closed. The running totals of entries and bytes span the whole archive.
 */
#include "updater/archive_extract.h"

#include <archive.h>
#include <archive_entry.h>
#include <fmt/format.h>

#include <memory>
#include <optional>
#include <vector>

#include "support/fs.h"
#include "support/path_text.h"

namespace daon::updater {
namespace {

constexpr size_t kReadBlockBytes = 32 * 1024;

struct ReadDeleter {
  void operator()(archive* handle) const { archive_read_free(handle); }
};
struct WriteDeleter {
  void operator()(archive* handle) const { archive_write_free(handle); }
};

std::string archive_error(archive* handle, std::string_view fallback) {
  const char* text = archive_error_string(handle);
  return display_path(text != nullptr ? text : fallback);
}

tl::unexpected<std::string> entry_error(std::string_view name, std::string_view reason) {
  return fail(display_path(fmt::format("failed to extract update entry {}: {}", name, reason)));
}

// Splits at "/", leaving out empty and "." components.
std::vector<std::string_view> split_components(std::string_view path) {
  // Holds views into path, so the caller's string must outlive the result. "app/./bin//x" gives
  // app, bin and x.
  std::vector<std::string_view> parts;
  size_t position = 0;
  while (position <= path.size()) {
    size_t end = path.find('/', position);
    if (end == std::string_view::npos) end = path.size();
    std::string_view part = path.substr(position, end - position);
    if (!part.empty() && part != ".") parts.push_back(part);
    position = end + 1;
  }
  return parts;
}

// The entry's path below the top-level folder, as components; `top` gets the top-level folder.
Result<std::vector<std::string_view>> inner_components(std::string_view name,
                                                       std::string_view* top = nullptr) {
  if (name.starts_with('/')) return entry_error(name, "absolute paths are not allowed");
  auto parts = split_components(name);
  for (auto part : parts) {
    if (part == "..") return entry_error(name, "\"..\" components are not allowed");
  }
  // A name such as "./" has no components, so top stays as the caller set it and the result is
  // empty.
  if (!parts.empty()) {
    if (top != nullptr) *top = parts.front();
    parts.erase(parts.begin());
  }
  return parts;
}

std::string joined(const std::string& base, const std::vector<std::string_view>& parts) {
  std::string path = base;
  for (auto part : parts) {
    path += '/';
    path += part;
  }
  return path;
}

// A relative symbolic-link target, read from the link's folder, must not climb above the
// extraction root.
bool target_stays_inside(std::vector<std::string_view> link_parts, std::string_view target) {
  if (target.empty() || target.starts_with('/')) return false;
  link_parts.pop_back();  // the link itself
  // Depth counts the folders between the root and the link. For bin/a/link it starts at 2:
  // "../../lib" goes 1, 0, 1 and passes, while "../../../x" would have to go below 0 and is
  // refused.
  size_t depth = link_parts.size();
  for (auto part : split_components(target)) {
    if (part == "..") {
      if (depth == 0) return false;
      --depth;
    } else {
      ++depth;
    }
  }
  return true;
}

// The character after the prefix has to be a slash, or /opt/app2 would count as inside /opt/app.
bool is_within(std::string_view path, std::string_view root) {
  return path == root ||
         (path.starts_with(root) && path.size() > root.size() && path[root.size()] == '/');
}

tl::unexpected<std::string> read_failure(const std::string& root, const fs::SysError& error) {
  return fail(display_path(fmt::format("failed to read {}: {}", root, error.text())));
}

// The link `name` (its path under the root) in `link_folder`, pointing at `target`: resolved as
// far as its target exists, it must stay under `real_root`.
Status check_link_resolves_inside(const std::string& link_folder, const std::string& name,
                                  std::string_view target, const std::string& real_root) {
  // For the target "../lib/x" in /d/bin this lists /d/bin, /d/bin/.., /d/bin/../lib and
  // /d/bin/../lib/x. The ".." parts stay in the text so that real_path applies them after
  // following any link before them.
  std::vector<std::string> prefixes;
  std::string path = link_folder;
  prefixes.push_back(path);
  for (auto part : split_components(target)) {
    path += "/";
    path += part;
    prefixes.push_back(path);
  }
  // Tries the longest path first, and the first one that exists decides. A dangling link is
  // accepted as long as the part that does exist lies inside the root.
  for (auto prefix = prefixes.rbegin(); prefix != prefixes.rend(); ++prefix) {
    auto resolved = fs::real_path(*prefix);
    if (resolved) {
      if (!is_within(*resolved, real_root)) {
        return entry_error(name, "its link target leaves the bundle");
      }
      return {};
    }
    // Only a missing path justifies trying a shorter one; another kind of error leaves open where
    // the link leads, so it fails the extraction.
    if (!resolved.error().not_found()) {
      return entry_error(
          name, fmt::format("its link target cannot be resolved: {}", resolved.error().text()));
    }
  }
  return entry_error(name, "its link target leaves the bundle");
}

// Checks every link in the tree under `root`. The walk keeps its own list of folders to visit, so
// that a deeply nested archive cannot exhaust the thread's stack.
Status check_tree_links(const std::string& root, const std::string& real_root) {
  struct Folder {
    std::string path;
    std::string relative;  // its path under the root
  };
  std::vector<Folder> pending{{root, ""}};
  while (!pending.empty()) {
    // Moved out before the pop, because push_back below may reallocate the vector and a reference
    // into it would dangle.
    const Folder folder = std::move(pending.back());
    pending.pop_back();
    auto entries = fs::list_directory(folder.path);
    if (!entries) return read_failure(root, entries.error().error);
    for (const auto& entry : *entries) {
      std::string path = join_path(folder.path, entry.name);
      std::string name =
          folder.relative.empty() ? entry.name : join_path(folder.relative, entry.name);
      // A listing can come without a type. The lookup does not follow links, so a link to a folder
      // counts as a link here and is checked rather than walked into.
      std::optional<fs::FileType> type = entry.type;
      if (!type) {
        auto info = fs::stat_path(path, fs::Links::no_follow);
        if (!info) return read_failure(root, info.error());
        type = info->type;
      }
      if (*type == fs::FileType::directory) {
        pending.push_back(Folder{std::move(path), std::move(name)});
      } else if (*type == fs::FileType::symlink) {
        auto target = fs::read_link(path);
        if (!target) return read_failure(root, target.error());
        if (auto checked = check_link_resolves_inside(folder.path, name, *target, real_root);
            !checked) {
          return checked;
        }
      }
    }
  }
  return {};
}

// Links are checked one by one as written, but a chain of them (a link that climbs through
// another link) only shows once all exist: resolve every link as the kernel would, as far as
// its target exists, and require the result to stay inside.
Status check_links_resolve_inside(const std::string& root) {
  // The root is resolved too, because the destination may itself be reached through a link and
  // is_within compares plain text.
  auto real_root = fs::real_path(root);
  if (!real_root) {
    return fail(
        display_path(fmt::format("failed to resolve {}: {}", root, real_root.error().text())));
  }
  return check_tree_links(root, *real_root);
}

tl::unexpected<std::string> too_large(const ExtractLimits& limits) {
  return fail(fmt::format("failed to extract the update archive: it unpacks to more than {} bytes",
                          limits.max_bytes));
}

// `written` counts the file data of the whole archive against the limit.
Status copy_data(archive* reader, archive* writer, std::string_view name, uint64_t& written,
                 const ExtractLimits& limits) {
  while (true) {
    const void* block = nullptr;
    size_t size = 0;
    la_int64_t offset = 0;
    int rc = archive_read_data_block(reader, &block, &size, &offset);
    if (rc == ARCHIVE_EOF) return {};
    // libarchive's codes fall as they get worse, so this lets warnings through and stops on failed
    // and fatal results.
    if (rc < ARCHIVE_WARN) return entry_error(name, archive_error(reader, "unreadable data"));
    // Comparing with what is left avoids an overflowing sum, and written never exceeds max_bytes,
    // so the subtraction cannot wrap. With a limit of 100 and 90 written, a block of 10 passes and
    // one of 11 fails before it reaches the disk.
    if (size > limits.max_bytes - written) return too_large(limits);
    written += size;
    if (archive_write_data_block(writer, block, size, offset) < ARCHIVE_WARN) {
      return entry_error(name, archive_error(writer, "cannot write data"));
    }
  }
}

}  // namespace

Result<ExtractedArchive> extract_update_archive(std::string_view archive_bytes,
                                                const std::string& destination,
                                                const ExtractLimits& limits) {
  std::unique_ptr<archive, ReadDeleter> reader(archive_read_new());
  std::unique_ptr<archive, WriteDeleter> writer(archive_write_disk_new());
  if (!reader || !writer) return fail("failed to read the update archive: out of memory");
  archive_read_support_filter_gzip(reader.get());
  archive_read_support_format_tar(reader.get());
  // The archive's own names were checked above; these flags also guard what libarchive
  // resolves on disk (existing links on the way to an entry).
  archive_write_disk_set_options(writer.get(), ARCHIVE_EXTRACT_TIME |
                                                   ARCHIVE_EXTRACT_SECURE_SYMLINKS |
                                                   ARCHIVE_EXTRACT_SECURE_NODOTDOT);
  // libarchive reads straight from archive_bytes without taking a copy, so the buffer has to stay
  // alive as long as the reader is in use.
  if (archive_read_open_memory2(reader.get(), archive_bytes.data(), archive_bytes.size(),
                                kReadBlockBytes) != ARCHIVE_OK) {
    return fail(fmt::format("failed to read the update archive: {}",
                            archive_error(reader.get(), "unknown format")));
  }

  ExtractedArchive result;
  archive_entry* entry = nullptr;
  std::optional<std::string> top_folder;
  size_t entries = 0;
  uint64_t written = 0;
  while (true) {
    int rc = archive_read_next_header(reader.get(), &entry);
    if (rc == ARCHIVE_EOF) break;
    if (rc < ARCHIVE_WARN) {
      return fail(fmt::format("failed to read the update archive: {}",
                              archive_error(reader.get(), "damaged archive")));
    }
    const char* raw_name = archive_entry_pathname(entry);
    if (raw_name == nullptr) return fail("failed to read the update archive: an entry has no name");
    if (++entries > limits.max_entries) {
      return fail(fmt::format("failed to extract the update archive: it has more than {} entries",
                              limits.max_entries));
    }
    // Copied because parts and the error texts still need the name after
    // archive_entry_set_pathname replaces the string raw_name points to.
    std::string name = raw_name;
    std::string_view top;
    auto parts = inner_components(name, &top);
    if (!parts) return fail(parts.error());
    if (!top.empty() && !top_folder) top_folder = std::string(top);
    if (!top.empty() && top != *top_folder) {
      return entry_error(name, fmt::format("it lies outside the top-level folder {}", *top_folder));
    }
    // Refuses by the declared size before the file is created; copy_data still counts the real
    // bytes, as the header may leave the size out.
    if (archive_entry_size_is_set(entry) && archive_entry_size(entry) > 0 &&
        static_cast<uint64_t>(archive_entry_size(entry)) > limits.max_bytes - written) {
      return too_large(limits);
    }

    const char* hardlink = archive_entry_hardlink(entry);
    mode_t type = archive_entry_filetype(entry);
    if (hardlink == nullptr && type != AE_IFREG && type != AE_IFDIR && type != AE_IFLNK) {
      return entry_error(name, "entries of this type are not allowed");
    }
    // Reached by the top-level folder itself ("app/") or by "./". The destination already exists,
    // so only the mode is kept for the caller, and a later such entry overwrites an earlier one.
    if (parts->empty()) {
      if (hardlink != nullptr || type != AE_IFDIR) {
        return entry_error(name, "it lies outside the top-level folder");
      }
      result.root_mode = archive_entry_perm(entry);
      continue;
    }

    // parts is not empty here, so the entry had a top-level folder and top_folder holds a value.
    // Hard-link targets are archive paths: app/bin/a becomes bin/a under the destination.
    if (hardlink != nullptr) {
      std::string_view target_top;
      auto target = inner_components(hardlink, &target_top);
      if (!target || target->empty() || target_top != *top_folder) {
        return entry_error(name, "its link target leaves the bundle");
      }
      archive_entry_set_hardlink(entry, joined(destination, *target).c_str());
    } else if (type == AE_IFLNK) {
      const char* target = archive_entry_symlink(entry);
      // A symbolic link keeps its text: it is relative to the link's folder, and dropping the
      // shared first component moves both ends alike.
      if (target == nullptr || !target_stays_inside(*parts, target)) {
        return entry_error(name, "its link target leaves the bundle");
      }
    }

    archive_entry_set_pathname(entry, joined(destination, *parts).c_str());
    if (archive_write_header(writer.get(), entry) < ARCHIVE_WARN) {
      return entry_error(name, archive_error(writer.get(), "cannot create it"));
    }
    if (archive_entry_size(entry) > 0) {
      if (auto copied = copy_data(reader.get(), writer.get(), name, written, limits); !copied)
        return fail(copied.error());
    }
    if (archive_write_finish_entry(writer.get()) < ARCHIVE_WARN) {
      return entry_error(name, archive_error(writer.get(), "cannot finish it"));
    }
  }
  // Closed by hand to see the result: libarchive applies postponed folder times and modes at this
  // point, and a failure there would be lost in the deleter.
  if (archive_write_close(writer.get()) < ARCHIVE_WARN) {
    return fail(fmt::format("failed to extract the update archive: {}",
                            archive_error(writer.get(), "cannot finish writing")));
  }
  if (auto links = check_links_resolve_inside(destination); !links) return fail(links.error());
  return result;
}

}  // namespace daon::updater
