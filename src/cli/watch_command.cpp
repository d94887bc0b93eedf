#include <pthread.h>
#include <signal.h>

#include <cstdio>
#include <mutex>
#include <string>

#include "cli/cli.h"
#include "state/data_dir.h"
#include "state/settings.h"
#include "support/path_text.h"
#include "watcher/watch_loop.h"
#include "watcher/watch_service.h"

namespace daon::cli {

namespace {

constexpr const char* kWatchUsage =
    "usage: daongyeol-cli watch [--json]\n"
    "\n"
    "Watches the enabled saved folders of the settings and composes decomposed names as they\n"
    "appear, until interrupted (SIGINT or SIGTERM). Each rename is printed on standard output:\n"
    "one readable line per result, or one JSON object per line with --json. Every result is also\n"
    "appended to the activity log.\n";

std::string text_of(const Json& value) { return value.is_string() ? value.get<std::string>() : ""; }

// One readable line per result: "{original path} → {final name} ({status})", and the reason of
// a failure.
std::string readable_line(const Json& result) {
  std::string line = text_of(result["originalPath"]) + " \u2192 " + text_of(result["finalName"]) +
                     " (" + text_of(result["status"]);
  if (result["reason"].is_string()) line += ": " + text_of(result["reason"]);
  return line + ")\n";
}

// Prints every "watcher-results" batch on standard output as it arrives.
class ResultPrinter final : public EventSink {
 public:
  explicit ResultPrinter(bool json) : json_(json) {}

  void emit(std::string_view event, const Json& payload) override {
    if (event != watcher::kWatcherResultsEvent || !payload.is_array()) return;
    std::string text;
    for (const auto& result : payload) {
      text += json_ ? result.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n"
                    : readable_line(result);
    }
    std::lock_guard lock(mutex_);
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
  }

 private:
  bool json_;
  std::mutex mutex_;
};

}  // namespace

// watch [--json]: the watch service over the saved folders until SIGINT or SIGTERM.
int run_watch(const Arguments& args) {
  bool json = false;
  for (const auto& arg : args) {
    if (arg == "--json") {
      json = true;
    } else if (arg == "--help" || arg == "-h") {
      std::fputs(kWatchUsage, stdout);
      return 0;
    } else {
      std::fprintf(stderr, "daongyeol-cli watch: unknown argument '%s'\n\n%s", arg.c_str(),
                   kWatchUsage);
      return 2;
    }
  }

  // Blocked before any thread starts, so that every thread inherits the mask and the signals
  // wait for sigwait below.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

  auto settings_path = state::settings_file_path();
  if (!settings_path) {
    std::fprintf(stderr, "%s\n", settings_path.error().c_str());
    return 1;
  }
  auto settings = state::load_settings_from_file(*settings_path);
  if (!settings) {
    std::fprintf(stderr, "%s\n", settings.error().c_str());
    return 1;
  }
  auto log_path = state::log_file_path();
  if (!log_path) {
    std::fprintf(stderr, "%s\n", log_path.error().c_str());
    return 1;
  }
  // Asking for this command is asking to watch, whatever the app's own switch says.
  settings->auto_watch_enabled = true;

  ResultPrinter printer(json);
  watcher::WatchService service;
  const watcher::WatchStatus status = service.start(*settings, *log_path, printer);
  if (!status.running) {
    std::fprintf(stderr, "daongyeol-cli watch: no enabled saved folder exists in %s\n",
                 display_path(*settings_path).c_str());
    return 1;
  }
  std::fprintf(stderr, "daongyeol-cli watch: watching %zu folder%s\n", status.folder_count,
               status.folder_count == 1 ? "" : "s");

  int received = 0;
  while (sigwait(&stop_signals, &received) != 0) {
  }
  service.stop();
  return 0;
}

}  // namespace daon::cli
