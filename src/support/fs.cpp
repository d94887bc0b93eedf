/*
 * Wraps Linux file calls so that a failure comes back as a value holding errno, which last_error()
 * captures right after the failed call. New descriptors are handed over in a UniqueFd, while free
 * functions given a plain int leave it open for the caller. Functions with a folder parameter
 * resolve names against that open folder, and AT_FDCWD lets the same code serve whole paths. The
 * read, write and lock loops repeat a call on EINTR, so callers do not see an interruption as a
 * failure.
 */
#include "support/fs.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <system_error>
#include <utility>

#include "support/os_error.h"

namespace daon::fs {

std::string SysError::text() const { return os_error_text(code); }
// ENOTDIR counts too: when a part of the path is a plain file, nothing can exist below it.
bool SysError::not_found() const { return code == ENOENT || code == ENOTDIR; }

// Must run before any other call that may change errno, cleanup included.
tl::unexpected<SysError> last_error() { return tl::unexpected<SysError>(SysError{errno}); }

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  if (this != &other) reset(other.release());
  return *this;
}

// Hands the descriptor to the caller and leaves -1 behind, so this object will not close it.
int UniqueFd::release() { return std::exchange(fd_, -1); }

void UniqueFd::reset(int fd) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

// The descriptor is given up before the result is known, so it is never closed twice. On Linux it
// is gone even when close answers EINTR, which is why that counts as success. Closing an empty
// handle succeeds as well.
SysResult<void> UniqueFd::close() {
  if (fd_ < 0) return {};
  if (::close(release()) != 0 && errno != EINTR) return last_error();
  return {};
}

namespace {

FileType type_of(mode_t mode) {
  if (S_ISREG(mode)) return FileType::regular;
  if (S_ISDIR(mode)) return FileType::directory;
  if (S_ISLNK(mode)) return FileType::symlink;
  return FileType::other;
}

// Some file systems do not report a type in their listings; no value then tells the caller that
// only a stat can answer.
std::optional<FileType> listed_type(unsigned char d_type) {
  switch (d_type) {
    case DT_UNKNOWN:
      return std::nullopt;
    case DT_REG:
      return FileType::regular;
    case DT_DIR:
      return FileType::directory;
    case DT_LNK:
      return FileType::symlink;
    default:
      return FileType::other;
  }
}

FileStat file_stat_of(const struct stat& info) {
  FileStat result;
  result.type = type_of(info.st_mode);
  result.size = static_cast<uint64_t>(info.st_size);
  result.modified = info.st_mtim;
  result.changed = info.st_ctim;
  result.device = info.st_dev;
  result.inode = info.st_ino;
  // Drops the file type bits and keeps permissions with the set-id and sticky bits: 0100644
  // becomes 0644.
  result.mode = static_cast<mode_t>(info.st_mode & 07777);
  result.owner = info.st_uid;
  return result;
}

}  // namespace

// An absolute name ignores `folder`. Without following, a link is described itself, so a dangling
// link still succeeds.
SysResult<FileStat> stat_at(int folder, const std::string& name, Links links) {
  struct stat info {};
  const int flags = links == Links::follow ? 0 : AT_SYMLINK_NOFOLLOW;
  if (::fstatat(folder, name.c_str(), &info, flags) != 0) return last_error();
  return file_stat_of(info);
}

// With AT_EMPTY_PATH the empty name stands for the descriptor itself, which may also be one opened
// with O_PATH.
SysResult<FileStat> stat_fd(int fd) {
  struct stat info {};
  if (::fstatat(fd, "", &info, AT_EMPTY_PATH) != 0) return last_error();
  return file_stat_of(info);
}

SysResult<FileStat> stat_path(const std::string& path, Links links) {
  return stat_at(AT_FDCWD, path, links);
}

SysResult<uint64_t> file_system_type(const std::string& path) {
  struct statfs info {};
  if (::statfs(path.c_str(), &info) != 0) return last_error();
  return static_cast<uint64_t>(info.f_type);
}

// An O_PATH descriptor serves as a base for the calls relative to a folder and needs no read
// permission on it, but it cannot be listed; open_listing() gives one that can.
SysResult<UniqueFd> open_folder(const std::string& path) {
  int fd = ::open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return last_error();
  return UniqueFd(fd);
}

SysResult<UniqueFd> open_listing(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return last_error();
  return UniqueFd(fd);
}

// O_DIRECTORY matters beside O_NOFOLLOW here: with O_PATH alone a link would be opened as itself,
// whereas together they make a link in the last place fail.
SysResult<UniqueFd> open_subfolder_no_follow(int folder, const std::string& name) {
  int fd = ::openat(folder, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return last_error();
  return UniqueFd(fd);
}

SysResult<UniqueFd> open_listing_no_follow(int folder, const std::string& name) {
  int fd = ::openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return last_error();
  return UniqueFd(fd);
}

// Any failed stat answers false, so a path that may not be reached looks the same as a missing
// one.
bool exists(const std::string& path, Links links) { return stat_path(path, links).has_value(); }

SysResult<DirectoryReader> DirectoryReader::open(const std::string& path) {
  DIR* dir = ::opendir(path.c_str());
  if (dir == nullptr) return last_error();
  return DirectoryReader(dir);
}

// Takes over an open folder, which must be readable. Ownership passes to the DIR only once
// fdopendir succeeds; until then `folder` keeps the descriptor, and closedir closes it afterwards.
SysResult<DirectoryReader> DirectoryReader::open(UniqueFd folder) {
  DIR* dir = ::fdopendir(folder.get());
  if (dir == nullptr) return last_error();
  folder.release();
  return DirectoryReader(dir);
}

DirectoryReader::DirectoryReader(DirectoryReader&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)) {}

DirectoryReader& DirectoryReader::operator=(DirectoryReader&& other) noexcept {
  if (this != &other) {
    if (handle_ != nullptr) ::closedir(static_cast<DIR*>(handle_));
    handle_ = std::exchange(other.handle_, nullptr);
  }
  return *this;
}

DirectoryReader::~DirectoryReader() {
  if (handle_ != nullptr) ::closedir(static_cast<DIR*>(handle_));
}

// Answers the next entry, an empty optional at the end, or an error. The name is copied because
// readdir may reuse its memory on the next call.
SysResult<std::optional<DirEntry>> DirectoryReader::next() {
  for (;;) {
    // readdir returns null both at the end and on failure; only an errno cleared beforehand tells
    // the two apart.
    errno = 0;
    dirent* entry = ::readdir(static_cast<DIR*>(handle_));
    if (entry == nullptr) {
      if (errno != 0) return last_error();
      return std::optional<DirEntry>{};
    }
    std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    return std::optional<DirEntry>(
        DirEntry{std::string(name), listed_type(entry->d_type), entry->d_ino});
  }
}

namespace {

// Collects entries until the reader is exhausted. The flag in the error is true when the folder
// could not be opened and false when reading broke off later; entries read up to then are dropped.
tl::expected<std::vector<DirEntry>, ListingError> read_all(SysResult<DirectoryReader> reader) {
  if (!reader) return tl::unexpected(ListingError{reader.error(), true});
  std::vector<DirEntry> entries;
  for (;;) {
    auto entry = reader->next();
    if (!entry) return tl::unexpected(ListingError{entry.error(), false});
    if (!*entry) break;
    entries.push_back(std::move(**entry));
  }
  return entries;
}

}  // namespace

tl::expected<std::vector<DirEntry>, ListingError> list_directory(const std::string& path) {
  return read_all(DirectoryReader::open(path));
}

tl::expected<std::vector<DirEntry>, ListingError> list_directory(UniqueFd folder) {
  return read_all(DirectoryReader::open(std::move(folder)));
}

// Lists from the descriptor's current position, so a second call on the same descriptor finds the
// end unless it is rewound. The descriptor must be open for reading, not O_PATH.
tl::expected<CompactListing, ListingError> read_compact_listing(int folder) {
  constexpr size_t kBlockSize = 32768;
  CompactListing listing;
  // Enough for most folders at once; only what is used is ever touched.
  listing.entries_.reserve(256);
  // Read straight from the descriptor, which stays open for the caller to open subfolders from.
  // The names are seen where the kernel wrote them: the blocks are kept with the listing.
  std::unique_ptr<char[]> block;
  for (;;) {
    // Memory from new is aligned for any record; a block the kernel wrote nothing into is reused.
    if (!block) block = std::make_unique_for_overwrite<char[]>(kBlockSize);
    char* bytes = block.get();
    const ssize_t count = ::getdents64(folder, bytes, kBlockSize);
    if (count < 0) {
      if (errno == EINTR) continue;
      return tl::unexpected(ListingError{SysError{errno}, false});
    }
    if (count == 0) break;
    for (ssize_t offset = 0; offset < count;) {
      const auto* entry = reinterpret_cast<const dirent64*>(bytes + offset);
      // Records vary in length, so the kernel's own record length leads to the next one. It is
      // added before the skip below, or "." would loop forever.
      offset += entry->d_reclen;
      std::string_view name = entry->d_name;
      if (name == "." || name == "..") continue;
      // The name is a view into the block, not a copy, so it is valid only as long as the listing
      // keeps its blocks.
      listing.entries_.push_back(ListedName{name, listed_type(entry->d_type), entry->d_ino});
    }
    // Moving the pointer leaves the bytes where they are, so the views stay valid. It also empties
    // `block`, which makes the next round allocate a new one instead of overwriting these names.
    listing.blocks_.push_back(std::move(block));
  }
  return listing;
}

namespace {

// `folder` is an open folder, or AT_FDCWD for whole paths.
// A folder renamed where the no-replace flag is unknown: the destination is claimed with a folder
// of our own, which fails when anything is there, and the plain rename then replaces only that
// empty claim. A claim that something was put into meanwhile makes the rename fail and is left.
SysResult<void> rename_folder_over_claim(int folder, const std::string& from, const std::string& to) {
  if (::mkdirat(folder, to.c_str(), 0700) != 0) return last_error();
  if (::renameat(folder, from.c_str(), folder, to.c_str()) == 0) return {};
  // Saved first, because removing the claim may change errno.
  SysError error{errno};
  ::unlinkat(folder, to.c_str(), AT_REMOVEDIR);
  return tl::unexpected(error);
}

// Tries the kernel's atomic no-replace rename, then falls back by type: folders go through a
// claim, since they cannot be hard linked, and other entries through a link followed by an unlink.
SysResult<void> rename_no_replace_in(int folder, const std::string& from, const std::string& to) {
  if (::renameat2(folder, from.c_str(), folder, to.c_str(), RENAME_NOREPLACE) == 0) return {};
  // Other errors, such as EEXIST for a taken destination, are the real answer and must not reach
  // the fallback.
  if (errno != EINVAL && errno != ENOSYS) return last_error();
  // The file system does not know the flag (FUSE, some network shares).
  auto source = stat_at(folder, from, Links::no_follow);
  if (!source) return tl::unexpected(source.error());
  if (source->type == FileType::directory) return rename_folder_over_claim(folder, from, to);
  // A hard link never replaces its destination.
  if (::linkat(folder, from.c_str(), folder, to.c_str(), 0) != 0) return last_error();
  // Until this succeeds the file has both names. If the old one cannot be removed, the new one is
  // withdrawn and the first error is reported.
  if (::unlinkat(folder, from.c_str(), 0) != 0) {
    SysError error{errno};
    ::unlinkat(folder, to.c_str(), 0);
    return tl::unexpected(error);
  }
  return {};
}

}  // namespace

SysResult<void> rename_no_replace(const std::string& from, const std::string& to) {
  return rename_no_replace_in(AT_FDCWD, from, to);
}

SysResult<void> rename_no_replace_at(int folder, const std::string& from, const std::string& to) {
  return rename_no_replace_in(folder, from, to);
}

// Unlike rename_no_replace(), this replaces an existing file at `to`.
SysResult<void> rename_plain(const std::string& from, const std::string& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) return last_error();
  return {};
}

SysResult<void> rename_plain_at(int folder, const std::string& from, const std::string& to) {
  if (::renameat(folder, from.c_str(), folder, to.c_str()) != 0) return last_error();
  return {};
}

// Swaps the two names in one step; both must exist, and there is no fallback where the flag is
// unsupported.
SysResult<void> rename_exchange(const std::string& a, const std::string& b) {
  if (::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) != 0) {
    return last_error();
  }
  return {};
}

SysResult<void> create_directories(const std::string& path) {
  if (path.empty()) return {};
  struct stat info {};
  // stat follows links, so a link to a folder is accepted as the folder.
  if (::stat(path.c_str(), &info) == 0) {
    if (S_ISDIR(info.st_mode)) return {};
    return tl::unexpected(SysError{EEXIST});
  }
  // Create each missing ancestor in turn.
  for (size_t slash = path.find('/', 1); slash != std::string::npos;
       slash = path.find('/', slash + 1)) {
    std::string prefix = path.substr(0, slash);
    // EEXIST is normal for ancestors already present. If one is a plain file, the mkdir below it
    // fails.
    if (::mkdir(prefix.c_str(), 0777) != 0 && errno != EEXIST) return last_error();
  }
  if (::mkdir(path.c_str(), 0777) != 0) {
    // Another process may have made the folder since the first stat, and a trailing slash means
    // the loop already did; both are successes.
    if (errno == EEXIST && ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return {};
    return last_error();
  }
  return {};
}

SysResult<UniqueFd> open_file(const std::string& path, int flags, mode_t mode) {
  int fd = ::open(path.c_str(), flags | O_CLOEXEC, mode);
  if (fd < 0) return last_error();
  return UniqueFd(fd);
}

// Only the part after the last slash is made with 0700; what stands before it comes from
// create_directories() with the usual mode. A folder that already exists is accepted with the mode
// it has.
SysResult<void> create_private_directory(const std::string& path) {
  if (path.empty()) return {};
  const size_t slash = path.find_last_of('/');
  if (slash != std::string::npos && slash > 0) {
    if (auto parents = create_directories(path.substr(0, slash)); !parents) return parents;
  }
  if (::mkdir(path.c_str(), 0700) == 0) return {};
  struct stat info {};
  if (errno == EEXIST && ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return {};
  return last_error();
}

SysResult<UniqueFd> open_data_file(const std::string& path, int flags, mode_t mode) {
  // O_NONBLOCK keeps the open from waiting on a FIFO that has no other end, so the type check
  // below is reached. O_NOFOLLOW makes a link in the last place fail.
  auto fd = open_file(path, flags | O_NOFOLLOW | O_NONBLOCK, mode);
  if (!fd) return fd;
  auto info = stat_fd(fd->get());
  if (!info) return tl::unexpected(info.error());
  // A folder cannot be written and fails its first read; anything else but a regular file (a
  // device, a socket) is refused.
  if (info->type != FileType::regular && info->type != FileType::directory) {
    return tl::unexpected(SysError{EINVAL});
  }
  // Back to blocking reads and writes, as for any other file.
  const int status = ::fcntl(fd->get(), F_GETFL);
  // Only the one flag is cleared; the other status flags, such as O_APPEND, stay as the caller
  // asked.
  if (status < 0 || ::fcntl(fd->get(), F_SETFL, status & ~O_NONBLOCK) != 0) return last_error();
  return fd;
}

namespace {

// Reads from the current position until read answers 0. Sizes are not asked for beforehand, so a
// file that grows meanwhile is read on.
SysResult<std::string> read_all(int fd) {
  std::string content;
  char buffer[65536];
  for (;;) {
    ssize_t count = ::read(fd, buffer, sizeof buffer);
    if (count < 0) {
      if (errno == EINTR) continue;
      return last_error();
    }
    if (count == 0) break;
    content.append(buffer, static_cast<size_t>(count));
  }
  return content;
}

}  // namespace

SysResult<std::string> read_data_file(const std::string& path) {
  auto fd = open_data_file(path, O_RDONLY);
  if (!fd) return tl::unexpected(fd.error());
  return read_all(fd->get());
}

SysResult<void> write_all(int fd, std::string_view data) {
  size_t written = 0;
  return write_all(fd, data, written);
}

// `written` is correct on failure too, so a caller can tell how much of `data` went out before the
// error.
SysResult<void> write_all(int fd, std::string_view data, size_t& written) {
  written = 0;
  while (written < data.size()) {
    ssize_t count = ::write(fd, data.data() + written, data.size() - written);
    if (count < 0) {
      if (errno == EINTR) continue;
      return last_error();
    }
    // A write may take only part: if 6 of 10 bytes go out, the next round offers the remaining 4.
    written += static_cast<size_t>(count);
  }
  return {};
}

// The descriptor's position does not move, so a writer without O_APPEND must seek itself.
SysResult<void> truncate_fd(int fd, uint64_t size) {
  while (::ftruncate(fd, static_cast<off_t>(size)) != 0) {
    if (errno != EINTR) return last_error();
  }
  return {};
}

// Waits until the lock is free. A flock belongs to the open file, not the process, so a second
// open of the same path in this process waits as well.
SysResult<void> lock_exclusive(int fd) {
  while (::flock(fd, LOCK_EX) != 0) {
    if (errno != EINTR) return last_error();
  }
  return {};
}

SysResult<std::optional<char>> last_byte(int fd) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) return last_error();
  if (info.st_size == 0) return std::optional<char>{};
  char byte = 0;
  while (true) {
    // pread leaves the descriptor's position alone.
    ssize_t got = ::pread(fd, &byte, 1, info.st_size - 1);
    if (got == 1) return std::optional<char>{byte};
    // The file shrank after fstat, so there is no byte at that place; this is answered like an
    // empty file.
    if (got == 0) return std::optional<char>{};
    if (errno != EINTR) return last_error();
  }
}

// Follows links and accepts any file type, unlike read_data_file().
SysResult<std::string> read_file(const std::string& path) {
  auto fd = open_file(path, O_RDONLY);
  if (!fd) return tl::unexpected(fd.error());
  return read_all(fd->get());
}

SysResult<Pipe> open_pipe() {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return last_error();
  return Pipe{UniqueFd(ends[0]), UniqueFd(ends[1])};
}

// May return fewer bytes than asked for; 0 means the end when `size` is not 0.
SysResult<size_t> read_some(int fd, char* buffer, size_t size) {
  for (;;) {
    const ssize_t count = ::read(fd, buffer, size);
    if (count >= 0) return static_cast<size_t>(count);
    if (errno != EINTR) return last_error();
  }
}

SysResult<size_t> read_some_at(int fd, char* buffer, size_t size, uint64_t offset) {
  for (;;) {
    const ssize_t count = ::pread(fd, buffer, size, static_cast<off_t>(offset));
    if (count >= 0) return static_cast<size_t>(count);
    if (errno != EINTR) return last_error();
  }
}

// Only a hint to the kernel, so its result is ignored.
void advise_sequential(int fd) { ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL); }

namespace {

// False means that someone else holds a conflicting lock; an error is reserved for real failures.
SysResult<bool> try_lock(int fd, int operation) {
  while (::flock(fd, operation | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) return false;
    if (errno != EINTR) return last_error();
  }
  return true;
}

}  // namespace

SysResult<bool> try_lock_exclusive(int fd) { return try_lock(fd, LOCK_EX); }

SysResult<bool> try_lock_shared(int fd) { return try_lock(fd, LOCK_SH); }

SysResult<void> fsync_fd(int fd) {
  if (::fsync(fd) != 0) return last_error();
  return {};
}

SysResult<void> remove_file(const std::string& path) {
  if (::unlink(path.c_str()) != 0) return last_error();
  return {};
}

SysResult<void> remove_file_at(int folder, const std::string& name) {
  if (::unlinkat(folder, name.c_str(), 0) != 0) return last_error();
  return {};
}

// Null times set both access and modification time to now. A missing file is not created.
SysResult<void> touch(const std::string& path) {
  if (::utimensat(AT_FDCWD, path.c_str(), nullptr, 0) != 0) return last_error();
  return {};
}

SysResult<std::string> real_path(const std::string& path) {
  // realpath allocates the result with malloc, so it must go back through free.
  std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr),
                                                       &std::free);
  if (!resolved) return last_error();
  return std::string(resolved.get());
}

SysResult<void> check_access(const std::string& path, int mode) {
  if (::access(path.c_str(), mode) != 0) return last_error();
  return {};
}

SysResult<void> set_mode(const std::string& path, mode_t mode) {
  if (::chmod(path.c_str(), mode) != 0) return last_error();
  return {};
}

SysResult<void> set_mode_fd(int fd, mode_t mode) {
  if (::fchmod(fd, mode) != 0) return last_error();
  return {};
}

SysResult<std::string> create_unique_directory(const std::string& prefix) {
  std::string pattern = prefix + "XXXXXX";
  // mkdtemp overwrites the six X in place, so `pattern` becomes the name of the new folder, which
  // has mode 0700.
  if (::mkdtemp(pattern.data()) == nullptr) return last_error();
  return pattern;
}

SysResult<void> remove_tree(const std::string& path) {
  std::error_code error;
  // Links inside the tree are removed, not followed, and a path that does not exist is no error.
  std::filesystem::remove_all(path, error);
  if (error) return tl::unexpected(SysError{error.value()});
  return {};
}

SysResult<void> sync_file_system(int fd) {
  if (::syncfs(fd) != 0) return last_error();
  return {};
}

uint64_t name_nonce() {
  uint64_t value = 0;
  // GRND_NONBLOCK fails instead of waiting while the kernel's random pool is not ready yet, early
  // after boot; the fallback below then answers.
  if (::getrandom(&value, sizeof value, GRND_NONBLOCK) == sizeof value) return value;
  static std::atomic<uint64_t> counter = 0;
  const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
  // Within one process the counter separates calls that see the same clock value. Names can still
  // collide, so callers must create them exclusively.
  return (static_cast<uint64_t>(::getpid()) << 32) ^ static_cast<uint64_t>(now) ^
         (++counter * 0x9e3779b97f4a7c15ULL);
}

uid_t effective_user() { return ::geteuid(); }

SysResult<std::string> read_link(const std::string& path) {
  std::string target(256, '\0');
  for (;;) {
    const ssize_t length = ::readlink(path.c_str(), target.data(), target.size());
    if (length < 0) return last_error();
    // readlink cuts a long target without an error, so a full buffer may be incomplete. Only a
    // length below the size proves it whole: 256 of 256 bytes leads to another try with 512.
    if (static_cast<size_t>(length) < target.size()) {
      target.resize(static_cast<size_t>(length));
      return target;
    }
    target.resize(target.size() * 2);
  }
}

SysResult<std::string> current_directory() {
  std::string path(256, '\0');
  while (::getcwd(path.data(), path.size()) == nullptr) {
    if (errno != ERANGE) return last_error();
    path.resize(path.size() * 2);
  }
  // Cuts the unused rest of the buffer after the terminator getcwd wrote.
  path.resize(std::char_traits<char>::length(path.c_str()));
  return path;
}

// A non-empty HOME wins; otherwise the user database is asked for the real user's folder.
std::optional<std::string> home_directory() {
  const char* home = std::getenv("HOME");
  if (home != nullptr && *home != '\0') return std::string(home);
  const long size_hint = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf may answer -1 for no fixed limit, hence the starting size of 16384.
  std::string buffer(size_hint > 0 ? static_cast<size_t>(size_hint) : 16384, '\0');
  passwd entry{};
  passwd* found = nullptr;
  while (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == ERANGE) {
    buffer.resize(buffer.size() * 2);
  }
  // `found` stays null when the user has no entry or the lookup failed.
  if (found == nullptr || found->pw_dir == nullptr || *found->pw_dir == '\0') return std::nullopt;
  // pw_dir points into `buffer`, so it is copied before that goes away.
  return std::string(found->pw_dir);
}

}  // namespace daon::fs
