#pragma once

#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "engine/stop_signal.h"
#include "support/expected.h"

namespace daon::watcher {

enum class FsEventKind { creation, change, access, removal, other };

// One raw event: what happened and the paths it names (each joined onto a registered folder).
struct FsEvent {
  FsEventKind kind = FsEventKind::other;
  std::vector<std::string> paths;

  bool operator==(const FsEvent&) const = default;
};

// A failure the event source reports while it keeps running.
struct WatcherError {
  std::string text;

  bool operator==(const WatcherError&) const = default;
};

// The source may have missed events (its queue overflowed, or it lost track of a folder): only a
// rescan of every watched folder tells what is there now, or of `folder` alone (a registered
// folder that was watched again after it reappeared) when that is set. `reason` is empty when
// the loss is routine and not worth a diagnostic.
struct RescanRequest {
  std::string reason;
  std::string folder;

  bool operator==(const RescanRequest&) const = default;
};

// A folder below a registration (or registered itself) that is to be polled, with `recursive`
// everything below it: the source could not watch it, its watch limit being reached, or it is the
// mount point of a share (`share` names the file system then), whose changes made elsewhere reach
// no event; the share is watched all the same for the changes made through this machine.
struct FolderToPoll {
  std::string path;
  bool recursive = false;
  std::string share;

  bool operator==(const FolderToPoll&) const = default;
};

using WatcherReport = std::variant<FsEvent, WatcherError, RescanRequest, FolderToPoll>;

// Called on the source's own thread; must only hand the report on.
using WatcherCallback = std::function<void(WatcherReport report)>;

// The file-system event source: one registration per folder, reports delivered on its own thread
// until it is destroyed (the destructor waits for that thread).
class FileSystemWatcher {
 public:
  virtual ~FileSystemWatcher() = default;

  // Watches `folder` (symbolic links followed) and, when `recursive`, every folder below it,
  // including those created later. Without `recursive` only the folder and its direct entries
  // are reported. A stop requested through `stop` while a large tree is being registered ends
  // the registration between two folders; the folders registered by then stay watched.
  virtual Status watch(const std::string& folder, bool recursive,
                       const engine::StopSignal* stop) = 0;
  Status watch(const std::string& folder, bool recursive) {
    return watch(folder, recursive, nullptr);
  }
};

using WatcherFactory =
    std::function<Result<std::unique_ptr<FileSystemWatcher>>(WatcherCallback callback)>;

// The platform's event source (inotify on Linux).
Result<std::unique_ptr<FileSystemWatcher>> create_file_system_watcher(WatcherCallback callback);

}  // namespace daon::watcher
