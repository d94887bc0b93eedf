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
#include "cli/settings_commands.h"
#include "cli/table_session.h"
#include "shell/settings_follower.h"
#include "state/data_dir.h"
#include "state/process_presence.h"
#include "state/settings.h"
#include "support/guarded.h"
#include "support/json_text.h"
#include "support/path_text.h"
#include "support/record_reader.h"
#include "support/terminal_escape.h"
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
    "Changes to the settings file (the app, 'daongyeol-cli folders' or 'config', a hand edit) are\n"
    "followed at once; SIGHUP reads the file again. Turning automatic watching off\n"
    "(stop_auto_watch) pauses the watching until it is turned on again.\n"
    "\n"
    "  --json         one JSON object per result\n"
    "  --color=WHEN   colour collisions and failures: auto, always or never\n"
    "  -h, --help     show this text\n";

// The line scan and normalize print, with the whole path: several folders are watched. A result
// that cannot be read as one is shown as its JSON text.
std::string readable_line(const Json& value, bool color) {
  auto result = record_from_json<engine::RenameResult>(value);
  if (!result) return value.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
  return format_result_line(line_of(*result, result->original_path), color) + "\n";
}

// Prints every "watcher-results" batch on standard output as it arrives.
class ResultPrinter final : public EventSink {
 public:
  ResultPrinter(bool json, bool color) : json_(json), color_(color) {}

  void emit(std::string_view event, const Json& payload) override {
    if (event != watcher::kWatcherResultsEvent || !payload.is_array()) return;
    std::string text;
    for (const auto& result : payload) {
      text += json_ ? json_text(result) + "\n"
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

// Asking for this command is asking to watch, whatever the stored switch says; once the switch is
// turned (stop_auto_watch, the app's page), the command follows it.
class WatchSwitch {
 public:
  explicit WatchSwitch(bool stored) : stored_(stored) {}
  bool follow(bool stored) {
    if (stored != stored_) watching_ = stored;
    stored_ = stored;
    return watching_;
  }

 private:
  bool stored_;
  bool watching_ = true;
};

void report_status(const watcher::WatchStatus& status, bool switched_on) {
  if (status.running) {
    std::fprintf(stderr, "daongyeol-cli watch: watching %zu folder%s\n", status.folder_count,
                 status.folder_count == 1 ? "" : "s");
  } else if (switched_on) {
    std::fputs("daongyeol-cli watch: no enabled saved folder exists; waiting for the settings\n",
               stderr);
  } else {
    std::fputs("daongyeol-cli watch: automatic watching is off; waiting for the settings\n",
               stderr);
  }
}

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
  sigset_t signals;
  sigemptyset(&signals);
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&signals, signal);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  NullEventSink no_events;  // loading the settings sends none
  auto session = open_session_or_report(no_events);
  if (!session) return kConfigurationExitStatus;
  auto settings = load_settings(*session);
  if (!settings) {
    print_error(settings.error());
    return 1;
  }
  const state::DataPaths& paths = session->context().data_paths;
  // Where the record came from, for the follower and the messages.
  auto settings_path = paths.settings_file();
  if (!settings_path) {
    print_error(settings_path.error());
    return 1;
  }
  auto log_path = paths.log_file();
  if (!log_path) {
    print_error(log_path.error());
    return 1;
  }
  auto presence = state::announce_watch_process(paths);
  if (!presence) {
    std::fprintf(stderr, "%s\n", escape_for_terminal(presence.error()).c_str());
    return 1;
  }

  ResultPrinter printer(json, !json && use_color(*color, stdout));
  Guarded<watcher::WatchService> service("failed to lock watch service");
  WatchSwitch watch_switch(settings->auto_watch_enabled);
  auto apply = [&](const state::AppSettings& stored, bool announce) {
    state::AppSettings wanted = stored;
    wanted.auto_watch_enabled = watch_switch.follow(stored.auto_watch_enabled);
    auto status = watcher::sync_watch_service(service, wanted, paths, printer);
    if (!status) {
      std::fprintf(stderr, "daongyeol-cli watch: %s\n",
                   escape_for_terminal(status.error()).c_str());
    } else if (announce || status->running) {
      report_status(*status, wanted.auto_watch_enabled);
    }
    return status;
  };
  auto first = apply(*settings, false);
  if (!first || !first->running) {
    print_error("no enabled saved folder exists in " + *settings_path);
    std::fputs(
        "add one with 'daongyeol-cli folders add PATH' (or enable one with "
        "'daongyeol-cli folders enable PATH')\n",
        stderr);
    return 1;
  }

  // Later changes of the settings file (the app, `invoke save_settings`, a hand edit) and SIGHUP
  // bring the watched folders in line with it.
  shell::SettingsInForce in_force("failed to lock settings", *settings);
  auto follower = shell::SettingsFollower::start(
      *settings_path, in_force,
      [&](const state::AppSettings& stored) { (void)apply(stored, true); },
      [](const std::string& error) {
        std::fprintf(stderr, "daongyeol-cli watch: %s\n", escape_for_terminal(error).c_str());
      });
  if (!follower) {
    std::fprintf(stderr, "daongyeol-cli watch: %s\n",
                 escape_for_terminal(follower.error()).c_str());
  }

  while (true) {
    int received = 0;
    if (sigwait(&signals, &received) != 0) continue;
    if (received != SIGHUP) break;
    if (follower) (*follower)->reload();
  }
  if (follower) follower->reset();
  (void)service.with([](watcher::WatchService& watch) { watch.stop(); });
  return 0;
}

}  // namespace daon::cli
