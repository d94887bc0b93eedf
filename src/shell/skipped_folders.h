#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "engine/plan/scan.h"
#include "support/event_sink.h"
#include "support/record.h"

namespace daon::shell {

inline constexpr std::string_view kSkippedFoldersEvent = "skipped-folders";

// A folder a run left alone whole (a version-controlled working tree, a folder too deep), and why.
struct SkippedFolder {
  std::string path;
  std::string reason;  // as the walk gave it: "a git working tree", "deeper than 4096 folders"
};

template <RecordRef<SkippedFolder> Self, class Visit>
void visit_fields(Self& folder, Visit&& visit) {
  visit({"path", TextForm::path}, folder.path);
  visit("reason", folder.reason);
}

// The folders one run's walks left alone whole, told to the window once the walks are done: the
// event "skipped-folders" carries the run's scope, the folders and the sentence the window adds
// to its message.
class SkippedFolders {
 public:
  // Notes `skipped` when it is a folder left alone whole, shown below the walked folder `root`;
  // answers whether it was one.
  bool add(std::string_view root, const engine::SkippedEntry& skipped);
  // A listener for a walk of `root` that notes such folders and leaves an unreadable subfolder
  // failing the walk. It refers to this collection, which must outlive the walk.
  engine::SkipListener listener(std::string root);

  bool empty() const { return folders_.empty(); }
  const std::vector<SkippedFolder>& folders() const { return folders_; }
  // "버전 관리 중인 폴더 2개는 건드리지 않았습니다: 앱, 문서/저장소." and the like; empty when none.
  std::string message() const;
  // Sends the event with `scope` when any folder was left alone; a failure to send is ignored.
  void send(EventSink& events, std::string_view scope) const;

 private:
  struct Shown {
    engine::SkippedEntry::Why why;
    std::string text;  // the path below its root, as people read it
  };
  std::vector<SkippedFolder> folders_;
  std::vector<Shown> shown_;
};

}  // namespace daon::shell
