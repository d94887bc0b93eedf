// The cost of the in-use check (one pass over /proc/*/fd and /proc/*/cwd, taken again once a
// second, and a lookup per target and per entry of a folder's tree) per 10,000 targets.
// usage: bench/watcher/in_use [--targets N] [--held N]
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/plan/scan.h"
#include "engine/run/batch_run.h"
#include "engine/settle/open_objects.h"
#include "support/fs.h"

namespace {

using Clock = std::chrono::steady_clock;
using daon::engine::OpenObjects;

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// "가" decomposed, then a number: a name the run composes.
std::string decomposed_name(size_t n) { return "\xE1\x84\x80\xE1\x85\xA1" + std::to_string(n); }

}  // namespace

int main(int argc, char** argv) {
  size_t targets = 10000;
  size_t held = 1000;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string flag = argv[i];
    if (flag == "--targets") targets = std::strtoul(argv[i + 1], nullptr, 10);
    if (flag == "--held") held = std::strtoul(argv[i + 1], nullptr, 10);
  }
  char templ[] = "/tmp/daon-in-use-XXXXXX";
  const std::string root = ::mkdtemp(templ);
  for (size_t n = 0; n < targets; ++n) {
    const std::string folder = root + "/" + std::to_string(n / 100);
    if (n % 100 == 0) daon::fs::create_directories(folder);
    daon::fs::open_file(folder + "/" + decomposed_name(n), O_WRONLY | O_CREAT);
  }
  // Another process holding files open: a child that keeps `held` descriptors of files elsewhere.
  const std::string elsewhere = root + "-held";
  daon::fs::create_directories(elsewhere);
  const pid_t child = ::fork();
  if (child == 0) {
    for (size_t n = 0; n < held; ++n) {
      (void)daon::fs::open_file(elsewhere + "/" + std::to_string(n), O_WRONLY | O_CREAT).value().release();
    }
    ::pause();
    ::_exit(0);
  }
  ::sleep(1);

  // One pass, the median of nine.
  std::vector<double> passes;
  size_t objects = 0;
  for (int i = 0; i < 9; ++i) {
    const auto start = Clock::now();
    objects = OpenObjects::take().size();
    passes.push_back(ms_since(start));
  }
  std::sort(passes.begin(), passes.end());
  const double pass_ms = passes[passes.size() / 2];

  // A lookup per target.
  const OpenObjects open = OpenObjects::take();
  std::vector<daon::fs::FileStat> infos;
  for (size_t n = 0; n < targets; ++n) {
    infos.push_back(daon::fs::stat_path(root + "/" + std::to_string(n / 100) + "/" +
                                            decomposed_name(n),
                                        daon::fs::Links::no_follow)
                        .value());
  }
  auto start = Clock::now();
  size_t found = 0;
  for (const auto& info : infos) found += open.contains(info) ? 1 : 0;
  const double lookups_ms = ms_since(start);

  // A whole run of the targets, wait 0, as the watcher's batches run them.
  start = Clock::now();
  auto planned = daon::engine::scan_directory(root, true).value();
  daon::engine::RunControl control;
  control.changing_rounds = 0;
  auto results = daon::engine::run_targets(planned, {0, true, false}, {}, control);
  const double run_ms = ms_since(start);
  const double run_seconds = run_ms / 1000;
  // The run takes a pass at its start and once a second after.
  const double check_ms = pass_ms * (1 + static_cast<int>(run_seconds)) + lookups_ms;
  const double per_10k = 10000.0 / static_cast<double>(targets);

  std::printf("processes' open objects: %zu (a child holds %zu more), in use among targets: %zu\n",
              objects, held, found);
  std::printf("one pass over /proc: %.2f ms\n", pass_ms);
  std::printf("lookups per 10,000 targets: %.3f ms\n", lookups_ms * per_10k);
  std::printf("run of %zu targets (scan, wait 0, renames): %.0f ms\n", planned.size(), run_ms);
  std::printf("in-use check per 10,000 targets: %.1f ms (%.1f%% of the run)\n", check_ms * per_10k,
              100.0 * check_ms / run_ms);
  (void)results;
  ::kill(child, SIGKILL);
  daon::fs::remove_tree(root);
  daon::fs::remove_tree(elsewhere);
  return 0;
}
