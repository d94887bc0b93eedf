#pragma once

// The one seam between the core and the file system: each system call is wrapped once, and its
// errno becomes a SysError whose text is "{description} (os error {code})".

#include <sys/types.h>

#include <cstdint>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tl/expected.hpp>
#include <vector>

namespace daon::fs {

struct SysError {
  int code = 0;
  std::string text() const;
  bool not_found() const;
};

template <class T>
using SysResult = tl::expected<T, SysError>;

// The current errno as an unexpected SysError.
tl::unexpected<SysError> last_error();

// Owns a file descriptor; a moved-from handle is empty.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept;
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { reset(); }

  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  int release();
  void reset(int fd = -1);
  // Closes the descriptor now, reporting the error a delayed write may only show at close; the
  // handle is empty afterwards, also on failure (an interrupted close has closed it).
  SysResult<void> close();

 private:
  int fd_ = -1;
};

enum class FileType { regular, directory, symlink, other };

struct FileStat {
  FileType type = FileType::other;
  uint64_t size = 0;
  std::optional<timespec> modified;
  // The last change of the entry itself: its contents, or a rename, link or mode change.
  timespec changed{};
  dev_t device = 0;
  ino_t inode = 0;
  mode_t mode = 0;  // the permission bits
  uid_t owner = 0;

  bool same_object(const FileStat& other) const {
    return device == other.device && inode == other.inode;
  }
};

enum class Links { follow, no_follow };

SysResult<FileStat> stat_path(const std::string& path, Links links);
bool exists(const std::string& path, Links links = Links::follow);

// A folder held open for calls on its entries by name, so that each call resolves one name
// instead of a whole path (O_PATH: no permission to read the folder is needed).
SysResult<UniqueFd> open_folder(const std::string& path);

// The subfolder `name` of the open folder `folder`, held open the same way; a symbolic link is
// never followed (it fails with "Not a directory").
SysResult<UniqueFd> open_subfolder_no_follow(int folder, const std::string& name);

// The subfolder `name` of the open folder `folder`, opened for listing; links never followed.
SysResult<UniqueFd> open_listing_no_follow(int folder, const std::string& name);

// The entry `name` of the open folder `folder`; with AT_FDCWD and a whole path, stat_path.
SysResult<FileStat> stat_at(int folder, const std::string& name, Links links);

// What the open descriptor `fd` refers to.
SysResult<FileStat> stat_fd(int fd);

// A folder opened for listing by its path (links followed, as a folder the user names may be
// reached through one); its subfolders are then opened from it without following links.
SysResult<UniqueFd> open_listing(const std::string& path);

// One entry of a folder listing, as the file system returned it ("." and ".." left out).
struct DirEntry {
  std::string name;
  // The type the listing reported without following links, when the file system tells it.
  std::optional<FileType> type;
  // The file number the listing reported; a hint only (some file systems report another number
  // than stat does).
  ino_t inode = 0;
};

// Reads a folder listing in the file system's order.
class DirectoryReader {
 public:
  static SysResult<DirectoryReader> open(const std::string& path);
  // Reads the folder open as `folder` (opened for listing), taking the descriptor over.
  static SysResult<DirectoryReader> open(UniqueFd folder);
  DirectoryReader(DirectoryReader&& other) noexcept;
  DirectoryReader& operator=(DirectoryReader&& other) noexcept;
  DirectoryReader(const DirectoryReader&) = delete;
  DirectoryReader& operator=(const DirectoryReader&) = delete;
  ~DirectoryReader();

  // The next entry, nothing at the end, or the error of reading it.
  SysResult<std::optional<DirEntry>> next();

 private:
  explicit DirectoryReader(void* handle) : handle_(handle) {}
  void* handle_ = nullptr;  // DIR*
};

// The whole listing; the error is the open's or the first failed read's (`failed_at_open` tells).
struct ListingError {
  SysError error;
  bool failed_at_open = false;
};
tl::expected<std::vector<DirEntry>, ListingError> list_directory(const std::string& path);
tl::expected<std::vector<DirEntry>, ListingError> list_directory(UniqueFd folder);

// A whole listing whose names share one block of text, so that a walk of a large tree allocates
// per folder rather than per entry. Moving it keeps the names where they are.
struct ListedName {
  std::string_view name;
  std::optional<FileType> type;  // as in DirEntry
  ino_t inode = 0;
};

class CompactListing {
 public:
  const std::vector<ListedName>& entries() const { return entries_; }

 private:
  friend tl::expected<CompactListing, ListingError> read_compact_listing(int folder);
  // The directory records as the kernel wrote them, which the names point into.
  std::vector<std::unique_ptr<char[]>> blocks_;
  std::vector<ListedName> entries_;
};

// Lists the folder open (for listing) as `folder`, which stays the caller's: subfolders can be
// opened from it afterwards. `failed_at_open` is never set.
tl::expected<CompactListing, ListingError> read_compact_listing(int folder);

// Renames without ever replacing an existing destination (renameat2 RENAME_NOREPLACE).
// Where the file system refuses the flag, files fall back to link + unlink; folders fail with
// the refusal.
SysResult<void> rename_no_replace(const std::string& from, const std::string& to);

// The same between two names of the open folder `folder`.
SysResult<void> rename_no_replace_at(int folder, const std::string& from, const std::string& to);

// A plain rename(2): only for a destination that is the very same object as the source.
SysResult<void> rename_plain(const std::string& from, const std::string& to);
// The same for two names in the open folder `folder`.
SysResult<void> rename_plain_at(int folder, const std::string& from, const std::string& to);

// Swaps the two entries in one step (renameat2 RENAME_EXCHANGE): each path names the other's
// object afterwards, and neither is ever missing.
SysResult<void> rename_exchange(const std::string& a, const std::string& b);

// Creates the folder and all missing parents with mode 0777 before the umask; an existing folder
// is no error.
SysResult<void> create_directories(const std::string& path);

SysResult<UniqueFd> open_file(const std::string& path, int flags, mode_t mode = 0666);

// Creates the folder only its owner may enter (0700) and any missing parents; an existing folder
// is no error and keeps its mode, and so is an empty path (the working folder).
SysResult<void> create_private_directory(const std::string& path);

// Opens a private data file: a symbolic link in its place is never followed (ELOOP), opening
// never blocks on a FIFO, and anything but a regular file or a folder (which fails its first read
// or cannot be opened for writing) is refused (EINVAL). New files get `mode` (0600: only the
// owner may read them).
SysResult<UniqueFd> open_data_file(const std::string& path, int flags, mode_t mode = 0600);

// Reads the whole of a data file opened as open_data_file does.
SysResult<std::string> read_data_file(const std::string& path);

// Writes all of `data`, retrying short writes and EINTR.
SysResult<void> write_all(int fd, std::string_view data);
// The same; `written` tells how much of `data` reached the file, also on failure.
SysResult<void> write_all(int fd, std::string_view data, size_t& written);

// Cuts the file back (or extends it) to `size` bytes (ftruncate).
SysResult<void> truncate_fd(int fd, uint64_t size);

// Waits for an exclusive whole-file lock (flock), released when the descriptor is closed.
SysResult<void> lock_exclusive(int fd);

// The file's last byte, or nothing when it is empty.
SysResult<std::optional<char>> last_byte(int fd);

// Reads the whole file.
SysResult<std::string> read_file(const std::string& path);

// Both ends of a new pipe, closed on exec.
struct Pipe {
  UniqueFd read_end;
  UniqueFd write_end;
};
SysResult<Pipe> open_pipe();

// One read(2) into `buffer`, retrying EINTR: how many bytes it got, 0 at the end of the file.
SysResult<size_t> read_some(int fd, char* buffer, size_t size);

// One pread(2) at `offset`, retrying EINTR: how many bytes it got, 0 at the end of the file.
SysResult<size_t> read_some_at(int fd, char* buffer, size_t size, uint64_t offset);

// Tells the kernel the file will be read once from start to end (a hint: nothing fails).
void advise_sequential(int fd);

// Takes a whole-file lock (flock) without waiting: false when another descriptor holds one
// that excludes it. Released when the descriptor is closed.
SysResult<bool> try_lock_exclusive(int fd);
SysResult<bool> try_lock_shared(int fd);

SysResult<void> fsync_fd(int fd);
SysResult<void> remove_file(const std::string& path);
// Removes the name `name` (not a folder) from the open folder `folder`.
SysResult<void> remove_file_at(int folder, const std::string& name);
// Sets the entry's access and modification times to now (following links).
SysResult<void> touch(const std::string& path);

// The absolute path of an existing entry, with every link, "." and ".." resolved.
SysResult<std::string> real_path(const std::string& path);

// Whether this process may use the entry as `mode` (R_OK, W_OK, X_OK or'ed) asks, links followed;
// the error tells why not.
SysResult<void> check_access(const std::string& path, int mode);

// Sets the permission bits, links followed.
SysResult<void> set_mode(const std::string& path, mode_t mode);
SysResult<void> set_mode_fd(int fd, mode_t mode);

// Creates a new folder only its owner may enter (0700), named `prefix` followed by six random
// characters, and answers its path. The prefix's folder must exist.
SysResult<std::string> create_unique_directory(const std::string& prefix);

// Removes the entry and, for a folder, everything in it; links are removed, never followed.
SysResult<void> remove_tree(const std::string& path);

// Writes everything the file system holding the open descriptor `fd` has in memory to its disk.
SysResult<void> sync_file_system(int fd);

// 64 random bits for a name no other process picks at the same time; without enough entropy
// yet, bits that still differ between processes and calls.
uint64_t name_nonce();

// The user this process acts as (its effective user id).
uid_t effective_user();

// What the symbolic link at `path` points to.
SysResult<std::string> read_link(const std::string& path);

// The process's working folder.
SysResult<std::string> current_directory();

// The user's home folder: HOME when it is set and not empty, else the password database's
// entry for this user; nothing when neither names one.
std::optional<std::string> home_directory();

}  // namespace daon::fs
