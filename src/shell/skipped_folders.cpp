/*
 * Collects the folders that walks left alone whole and turns them into one event. Each noted
 * folder is kept twice, in full for the payload and as a short text for the message, which groups
 * the texts by reason. Sending comes after the walks, since the event holds only what was added by
 * then.
 */
#include "shell/skipped_folders.h"

#include <exception>

#include <fmt/format.h>

#include "support/path_text.h"

namespace daon::shell {

namespace {

using Why = engine::SkippedEntry::Why;

// The path below `root` ("문서/저장소"), or the folder's own name when it is the root itself.
std::string shown_below(std::string_view root, std::string_view path) {
  const auto base = path_components(root);
  const auto parts = path_components(path);
  // Comparing whole components keeps "/data/app2" from passing as below "/data/app". With root
  // "/data/app", the path "/data/app/x/y" is shown as "x/y"; the root itself has no extra
  // component and falls through to its name.
  if (parts.size() > base.size() && std::equal(base.begin(), base.end(), parts.begin())) {
    std::string shown;
    for (size_t index = base.size(); index < parts.size(); ++index) {
      if (!shown.empty()) shown += '/';
      shown += parts[index];
    }
    return display_path(shown);
  }
  const std::string_view name = file_name(path);
  return display_path(name.empty() ? path : name);
}

// At most three paths, then how many more.
constexpr size_t kNamesShown = 3;

std::string sentence(const std::vector<std::string>& names, std::string_view what,
                     std::string_view done) {
  std::string list;
  for (size_t index = 0; index < names.size() && index < kNamesShown; ++index) {
    if (index > 0) list += ", ";
    list += names[index];
  }
  // With five names, three are listed and the rest is given as 2, while the count at the start of
  // the sentence stays 5.
  if (names.size() > kNamesShown) list += fmt::format(" 외 {}개", names.size() - kNamesShown);
  return fmt::format("{} {}개는 {}: {}.", what, names.size(), done, list);
}

}  // namespace

bool SkippedFolders::add(std::string_view root, const engine::SkippedEntry& skipped) {
  // An unreadable subfolder is refused here, so the caller has to report it.
  if (skipped.why != Why::working_tree && skipped.why != Why::too_deep) return false;
  folders_.push_back({skipped.path, skipped.reason});
  shown_.push_back({skipped.why, shown_below(root, skipped.path)});
  return true;
}

engine::SkipListener SkippedFolders::listener(std::string root) {
  // Without `keep_going`, the answer of `add` can be ignored. The root is moved into the callback,
  // but `this` is a plain pointer.
  return {.keep_going = false,
          .skipped = [this, root = std::move(root)](const engine::SkippedEntry& skipped) {
            add(root, skipped);
          }};
}

std::string SkippedFolders::message() const {
  std::vector<std::string> trees;
  std::vector<std::string> deep;
  for (const auto& shown : shown_) {
    (shown.why == Why::working_tree ? trees : deep).push_back(shown.text);
  }
  std::string text;
  if (!trees.empty()) text = sentence(trees, "버전 관리 중인 폴더", "건드리지 않았습니다");
  if (!deep.empty()) {
    if (!text.empty()) text += ' ';
    text += sentence(deep, "4096단계보다 깊은 폴더", "건너뛰었습니다");
  }
  return text;
}

void SkippedFolders::send(EventSink& events, std::string_view scope) const {
  // The message is built only when there is a folder to tell of and somebody listens.
  if (folders_.empty() || !events.listening()) return;
  try {
    Json payload = Json::object();
    payload["scope"] = scope;
    payload["folders"] = record_json(folders_);
    payload["message"] = message();
    events.emit(kSkippedFoldersEvent, payload);
  } catch (const std::exception&) {
  }
}

}  // namespace daon::shell
