#pragma once

#include <array>
#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace daon::shell {

// Why a saved folder cannot be scanned now: gone or no longer a folder, not to be listed, or
// not answering at all (a network share whose server is away); none when it can be listed.
enum class FolderProblem { none, missing, unreadable, unresponsive };

constexpr std::array<std::string_view, 4> enum_texts(FolderProblem) {
  return {"none", "missing", "unreadable", "unresponsive"};
}

using FolderCheck = std::function<FolderProblem(const std::string& path)>;

// Opens the folder as a scan would and tells what keeps it from being listed.
FolderProblem check_folder(const std::string& path);

// Checks every path at once, each on a thread of its own, and waits at most `limit` for them
// all: a path whose check has not answered by then is unresponsive, and its thread is left to
// end whenever the system answers it. A path whose earlier check still waits is unresponsive at
// once, without another thread.
std::vector<FolderProblem> check_folders(const std::vector<std::string>& paths,
                                         const FolderCheck& check,
                                         std::chrono::milliseconds limit);

}  // namespace daon::shell
