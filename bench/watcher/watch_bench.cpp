// Measures what watching costs: registering a large tree with the inotify event source, and the
// CPU time a running watch service takes over a minute in which nothing happens.
//
// usage: watch_bench [--folders N] [--idle-seconds S] [--keep]

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "state/settings.h"
#include "support/event_sink.h"
#include "watcher/linux/inotify_watcher.h"
#include "watcher/watch_service.h"

namespace {

using Clock = std::chrono::steady_clock;
using daon::watcher::InotifyWatcher;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

double cpu_seconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  auto to_seconds = [](const timeval& value) {
    return static_cast<double>(value.tv_sec) + static_cast<double>(value.tv_usec) / 1e6;
  };
  return to_seconds(usage.ru_utime) + to_seconds(usage.ru_stime);
}

long read_number(const char* path) {
  long value = -1;
  std::ifstream(path) >> value;
  return value;
}

// A tree of about `count` folders: folders of 100 subfolders each, with a few files in each
// leaf so that listings have something to skip.
void build_tree(const std::string& root, int count) {
  const int per_folder = 100;
  int made = 0;
  for (int top = 0; made < count; ++top) {
    const std::string upper = root + "/d" + std::to_string(top);
    std::filesystem::create_directories(upper);
    ++made;
    for (int inner = 0; inner < per_folder - 1 && made < count; ++inner, ++made) {
      const std::string leaf = upper + "/s" + std::to_string(inner);
      std::filesystem::create_directory(leaf);
      for (int file = 0; file < 3; ++file) {
        std::ofstream(leaf + "/f" + std::to_string(file) + ".txt") << file;
      }
    }
  }
}

// The same walk done by find(1), the peer: how long listing every folder of the tree takes.
double time_find(const std::string& root) {
  const auto start = Clock::now();
  const pid_t child = fork();
  if (child == 0) {
    const int null = ::open("/dev/null", O_WRONLY);
    dup2(null, STDOUT_FILENO);
    execlp("find", "find", root.c_str(), "-type", "d", static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  waitpid(child, &status, 0);
  return seconds_since(start);
}

void drop_caches_hint(const std::string& root) {
  // Warm the dentry cache the same way for both contenders.
  time_find(root);
}

}  // namespace

int main(int argc, char** argv) {
  int folders = 10000;
  int idle_seconds = 60;
  bool keep = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--folders" && i + 1 < argc) {
      folders = std::atoi(argv[++i]);
    } else if (arg == "--idle-seconds" && i + 1 < argc) {
      idle_seconds = std::atoi(argv[++i]);
    } else if (arg == "--keep") {
      keep = true;
    } else {
      std::fprintf(stderr, "usage: watch_bench [--folders N] [--idle-seconds S] [--keep]\n");
      return 2;
    }
  }

  const long watch_limit = read_number("/proc/sys/fs/inotify/max_user_watches");
  std::printf("fs.inotify.max_user_watches = %ld\n", watch_limit);
  if (watch_limit > 0 && folders + 100 > watch_limit) {
    std::printf("warning: %d folders come near the watch limit; the rest is polled\n",
                folders);
  }

  char pattern[] = "/tmp/daon-watch-bench-XXXXXX";
  if (mkdtemp(pattern) == nullptr) return 1;
  const std::string root = pattern;
  build_tree(root, folders);
  drop_caches_hint(root);

  // 1. Registering the tree.
  const double find_time = time_find(root);
  const auto start = Clock::now();
  auto watcher = InotifyWatcher::create([](daon::watcher::WatcherReport) {});
  if (!watcher) {
    std::fprintf(stderr, "failed to create watcher: %s\n", watcher.error().c_str());
    return 1;
  }
  if (auto watched = (*watcher)->watch(root, true); !watched) {
    std::fprintf(stderr, "failed to watch %s: %s\n", root.c_str(), watched.error().c_str());
    return 1;
  }
  const double register_time = seconds_since(start);
  const size_t watched = (*watcher)->watched_folder_count();
  watcher->reset();
  std::printf("register %zu folders: %.3f s (goal < 2 s)\n", watched, register_time);
  std::printf("find -type d over the same tree: %.3f s; ratio register/find = %.2f\n", find_time,
              register_time / find_time);

  // 2. A running service with nothing happening: an empty watched folder (the event source
  //    alone), then the whole tree (its sweeps, paced by their cost, walk every folder).
  auto idle_cost = [&](const std::string& folder, const char* label) {
    daon::state::AppSettings settings;
    settings.watch_folders = {{folder, true, true}};
    settings.auto_watch_enabled = true;
    daon::NullEventSink events;
    daon::watcher::WatchService service;
    service.start(settings, root + "/activity.jsonl", events);
    std::this_thread::sleep_for(std::chrono::seconds(1));  // registration done
    const double cpu_before = cpu_seconds();
    const auto wall_before = Clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(idle_seconds));
    const double cpu = cpu_seconds() - cpu_before;
    const double wall = seconds_since(wall_before);
    service.stop();
    std::printf("idle service over %s: %.3f s CPU in %.0f s (%.3f%% of one core)\n", label, cpu,
                wall, 100.0 * cpu / wall);
  };
  const std::string empty = root + "/empty";
  std::filesystem::create_directory(empty);
  idle_cost(empty, "an empty folder");
  idle_cost(root, (std::to_string(watched) + " folders").c_str());

  if (!keep) std::filesystem::remove_all(root);
  return 0;
}
