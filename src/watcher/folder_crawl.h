#pragma once

#include <functional>
#include <string>
#include <vector>

#include "engine/stop_signal.h"
#include "watcher/fs_events.h"

namespace daon::watcher {

using WatcherReports = std::vector<WatcherReport>;

// The subfolders of `folder` to watch (temporary and ignored names left out, links not
// followed). With `report_contents`, every entry is reported as a creation. A folder that is gone
// lists nothing; any other failure to list it is reported.
std::vector<std::string> list_subfolders(const std::string& folder, bool report_contents,
                                         WatcherReports& out);

// Watches `folders` and every folder below them, each watched before it is listed, so whatever
// appears after its listing is reported by its watch. `watch_one` answers whether the folder is
// watched now (its subfolders follow) or not (it reports why itself). A stop requested through
// `stop` ends the crawl between two folders.
void crawl_folders(std::vector<std::string> folders, bool report_contents, WatcherReports& out,
                   const engine::StopSignal* stop,
                   const std::function<bool(const std::string& folder)>& watch_one);

}  // namespace daon::watcher
