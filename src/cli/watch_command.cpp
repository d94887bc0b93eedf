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
    "followed at once; SIGHUP reads the file again. The command honours the switch of automatic\n"
    "watching (autoWatchEnabled): while it is off, at start or later, the command waits and\n"
    "begins once the switch is turned on ('daongyeol-cli config set autoWatchEnabled true').\n"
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
    // Line by line: a burst's batch of tens of thousands is never held as one text.
    std::lock_guard lock(mutex_);
    for (const auto& result : payload) {
      const std::string line = json_ ? json_text(result) + "\n" : readable_line(result, color_);
      std::fwrite(line.data(), 1, line.size(), stdout);
    }
    std::fflush(stdout);
  }

 private:
  bool json_;
  bool color_;
  std::mutex mutex_;
};

void report_status(const watcher::WatchStatus& status, bool switched_on) {
  if (status.running) {
    std::fprintf(stderr, "daongyeol-cli watch: watching %zu folder%s\n", status.folder_count,
                 status.folder_count == 1 ? "" : "s");
  } else if (switched_on) {
    std::fputs("daongyeol-cli watch: no enabled saved folder exists; waiting for the settings\n",
               stderr);
  } else {
    std::fputs(
        "daongyeol-cli watch: automatic watching is off; waiting until it is turned on "
        "('daongyeol-cli config set autoWatchEnabled true')\n",
        stderr);
  }
}

bool any_enabled(const state::AppSettings& settings) {
  for (const auto& folder : settings.watch_folders) {
    if (folder.enabled) return true;
  }
  return false;
}

int nothing_to_watch(const std::string& settings_path) {
  print_error("no enabled saved folder exists in " + settings_path);
  std::fputs(
      "add one with 'daongyeol-cli folders add PATH' (or enable one with "
      "'daongyeol-cli folders enable PATH')\n",
      stderr);
  return 1;
}

void report_error(const std::string& error) {
  std::fprintf(stderr, "daongyeol-cli watch: %s\n", escape_for_terminal(error).c_str());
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
  auto apply = [&](const state::AppSettings& stored, bool announce) {
    auto status = watcher::sync_watch_service(service, stored, paths, printer);
    if (!status) {
      report_error(status.error());
    } else if (announce || status->running) {
      report_status(*status, stored.auto_watch_enabled);
    }
    return status;
  };
  // There must be something to watch; with the switch off, the command waits for the switch
  // (said once, here).
  if (!any_enabled(*settings)) return nothing_to_watch(*settings_path);
  auto first = apply(*settings, !settings->auto_watch_enabled);
  if (settings->auto_watch_enabled && (!first || !first->running)) {
    return nothing_to_watch(*settings_path);
  }

  // Later changes of the settings file (the app, `invoke save_settings`, a hand edit) and SIGHUP
  // bring the watched folders in line with it.
  shell::SettingsInForce in_force("failed to lock settings", *settings);
  auto follow = [&] {
    return shell::SettingsFollower::start(
        *settings_path, in_force,
        [&](const state::AppSettings& stored) { (void)apply(stored, true); }, report_error);
  };
  auto follower = follow();
  if (!follower) report_error(follower.error());

  while (true) {
    int received = 0;
    if (sigwait(&signals, &received) != 0) continue;
    if (received != SIGHUP) break;
    if (follower) {
      (*follower)->reload();
      continue;
    }
    // Nothing follows the file (an inotify limit reached): read it here, and try following it
    // again, since the limit may have been raised meanwhile.
    if (auto stored = state::load_settings_from_file(*settings_path); !stored) {
      report_error(stored.error());
    } else {
      (void)in_force.with([&](std::optional<state::AppSettings>& current) { current = *stored; });
      (void)apply(*stored, true);
    }
    follower = follow();
    if (!follower) report_error(follower.error());
  }
  if (follower) follower->reset();
  (void)service.with([](watcher::WatchService& watch) { watch.stop(); });
  return 0;
}

}  // namespace daon::cli
