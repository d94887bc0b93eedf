#include <fmt/format.h>
#include <pthread.h>
#include <signal.h>

#include <cstdio>
#include <mutex>
#include <string>

#include "cli/cli.h"
#include "cli/folder_command.h"
#include "cli/options.h"
#include "cli/report.h"
#include "state/data_dir.h"
#include "state/settings.h"
#include "support/path_text.h"
#include "watcher/watch_loop.h"
#include "watcher/watch_service.h"

namespace daon::cli {

namespace {

constexpr const char* kWatchUsage =
    "usage: daongyeol-cli watch [--json] [--color=WHEN]\n"
    "\n"
    "Watches the enabled saved folders of the settings and composes decomposed names as they\n"
    "appear, until interrupted (SIGINT or SIGTERM). Each rename is printed on standard output:\n"
    "one line per result as scan and normalize print it (status, path, final name), or one JSON\n"
    "object per line with --json. Every result is also appended to the activity log. Folders are\n"
    "added with 'daongyeol-cli folders add PATH'. Diagnostics go to standard error; a subfolder\n"
    "that cannot be read is reported once and the rest is still swept.\n"
    "\n"
    "  --json         one JSON object per result\n"
    "  --color=WHEN   colour collisions and failures: auto, always or never\n"
    "  -h, --help     show this text\n";

std::string text_of(const Json& value) { return value.is_string() ? value.get<std::string>() : ""; }

// The line scan and normalize print, with the whole path: several folders are watched.
std::string readable_line(const Json& result, bool color) {
  const std::string path = text_of(result["originalPath"]);
  const std::string status = text_of(result["status"]);
  const std::string final_name = text_of(result["finalName"]);
  ResultLine line;
  line.status = status;
  line.path = path;
  line.is_folder = text_of(result["kind"]) == "directory";
  line.final_name = final_name;
  line.collision = result["collision"].is_boolean() && result["collision"].get<bool>();
  const std::string reason = text_of(result["reason"]);
  if (result["reason"].is_string()) line.reason = reason;
  return format_result_line(line, color) + "\n";
}

// Prints every "watcher-results" batch on standard output as it arrives.
class ResultPrinter final : public EventSink {
 public:
  ResultPrinter(bool json, bool color) : json_(json), color_(color) {}

  void emit(std::string_view event, const Json& payload) override {
    if (event != watcher::kWatcherResultsEvent || !payload.is_array()) return;
    std::string text;
    for (const auto& result : payload) {
      text += json_ ? result.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n"
                    : readable_line(result, color_);
    }
    std::lock_guard lock(mutex_);
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
  }

 private:
  bool json_;
  bool color_;
  std::mutex mutex_;
};

}  // namespace

// watch [--json]: the watch service over the saved folders until SIGINT or SIGTERM.
int run_watch(const Arguments& args) {
  auto parsed = parse_options(args, {"--json", "--help"}, {"--color"});
  if (parsed && parsed->has("--help")) {
    std::fputs(kWatchUsage, stdout);
    return 0;
  }
  if (!parsed) return usage_error("watch", parsed.error());
  if (!parsed->operands.empty()) {
    return usage_error("watch", "takes no PATH; add folders with 'daongyeol-cli folders add PATH'");
  }
  auto color = parse_color_choice(*parsed);
  if (!color) return usage_error("watch", color.error());
  const bool json = parsed->has("--json");

  // Blocked before any thread starts, so that every thread inherits the mask and the signals
  // wait for sigwait below.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

  auto settings_path = state::settings_file_path();
  if (!settings_path) {
    print_error(settings_path.error());
    return 1;
  }
  auto settings = state::load_settings_from_file(*settings_path);
  if (!settings) {
    print_error(settings.error());
    return 1;
  }
  auto log_path = state::log_file_path();
  if (!log_path) {
    print_error(log_path.error());
    return 1;
  }
  // Asking for this command is asking to watch, whatever the app's own switch says.
  settings->auto_watch_enabled = true;

  ResultPrinter printer(json, !json && use_color(*color, stdout));
  watcher::WatchService service;
  const watcher::WatchStatus status = service.start(*settings, *log_path, printer);
  if (!status.running) {
    print_error("no enabled saved folder exists in " + *settings_path);
    std::fputs(
        "add one with 'daongyeol-cli folders add PATH' (or enable one with "
        "'daongyeol-cli folders enable PATH')\n",
        stderr);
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
