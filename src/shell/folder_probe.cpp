#include "shell/folder_probe.h"

#include <cerrno>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

#include "support/fs.h"

namespace daon::shell {

FolderProblem check_folder(const std::string& path) {
  auto listed = fs::DirectoryReader::open(path);
  if (listed) return FolderProblem::none;
  switch (listed.error().code) {
    case ENOENT:
    case ENOTDIR:
      return FolderProblem::missing;
    case EACCES:
    case EPERM:
      return FolderProblem::unreadable;
    default:
      return FolderProblem::none;
  }
}

namespace {

// The paths whose check has not answered yet, across calls.
struct Waiting {
  std::mutex mutex;
  std::set<std::string> paths;
};

Waiting& waiting() {
  static auto* kept = new Waiting;  // outlives threads that are still waiting at exit
  return *kept;
}

// The answers of one call's checks; shared with their threads, which may outlive the call.
struct Answers {
  std::mutex mutex;
  std::condition_variable arrived;
  std::vector<std::optional<FolderProblem>> problems;
  size_t outstanding = 0;
};

}  // namespace

std::vector<FolderProblem> check_folders(const std::vector<std::string>& paths,
                                         const FolderCheck& check,
                                         std::chrono::milliseconds limit) {
  auto answers = std::make_shared<Answers>();
  answers->problems.resize(paths.size());
  for (size_t index = 0; index < paths.size(); ++index) {
    {
      std::lock_guard lock(waiting().mutex);
      if (!waiting().paths.insert(paths[index]).second) continue;  // still hanging from before
    }
    {
      std::lock_guard lock(answers->mutex);
      ++answers->outstanding;
    }
    try {
      std::thread([answers, index, path = paths[index], check] {
        FolderProblem problem = FolderProblem::none;
        try {
          problem = check(path);
        } catch (...) {
        }
        {
          std::lock_guard lock(waiting().mutex);
          waiting().paths.erase(path);
        }
        std::lock_guard lock(answers->mutex);
        answers->problems[index] = problem;
        --answers->outstanding;
        answers->arrived.notify_all();
      }).detach();
    } catch (const std::system_error&) {
      // No thread to spare: the folder is reported as not answering, and tried next time.
      std::lock_guard lock(waiting().mutex);
      waiting().paths.erase(paths[index]);
      std::lock_guard answers_lock(answers->mutex);
      --answers->outstanding;
    }
  }
  std::unique_lock lock(answers->mutex);
  answers->arrived.wait_for(lock, limit, [&] { return answers->outstanding == 0; });
  std::vector<FolderProblem> problems;
  problems.reserve(paths.size());
  for (const auto& problem : answers->problems) {
    problems.push_back(problem.value_or(FolderProblem::unresponsive));
  }
  return problems;
}

}  // namespace daon::shell
