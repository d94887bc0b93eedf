#include <pthread.h>
#include <signal.h>

#include <cstdio>
#include <mutex>
#include <string>

#include "cli/cli.h"
#include "shell/settings_follower.h"
#include "state/data_dir.h"
#include "state/process_presence.h"
#include "state/settings.h"
#include "support/guarded.h"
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
    "appended to the activity log.\n"
    "\n"
    "Changes to the settings file (the app, 'invoke save_settings', a hand edit) are followed at\n"
    "once; SIGHUP reads the file again. Turning automatic watching off (stop_auto_watch) pauses\n"
    "the watching until it is turned on again.\n";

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
  sigset_t signals;
  sigemptyset(&signals);
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&signals, signal);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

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
  auto presence = state::announce_watch_process();
  if (!presence) {
    std::fprintf(stderr, "%s\n", presence.error().c_str());
    return 1;
  }

  ResultPrinter printer(json);
  Guarded<watcher::WatchService> service("failed to lock watch service");
  WatchSwitch watch_switch(settings->auto_watch_enabled);
  auto apply = [&](const state::AppSettings& stored, bool announce) {
    state::AppSettings wanted = stored;
    wanted.auto_watch_enabled = watch_switch.follow(stored.auto_watch_enabled);
    auto status = watcher::sync_watch_service(service, wanted, printer);
    if (!status) {
      std::fprintf(stderr, "daongyeol-cli watch: %s\n", status.error().c_str());
    } else if (announce || status->running) {
      report_status(*status, wanted.auto_watch_enabled);
    }
    return status;
  };
  auto first = apply(*settings, false);
  if (!first || !first->running) {
    std::fprintf(stderr, "daongyeol-cli watch: no enabled saved folder exists in %s\n",
                 display_path(*settings_path).c_str());
    return 1;
  }

  // Later changes of the settings file (the app, `invoke save_settings`, a hand edit) and SIGHUP
  // bring the watched folders in line with it.
  shell::SettingsInForce in_force("failed to lock settings", *settings);
  auto follower = shell::SettingsFollower::start(
      *settings_path, in_force,
      [&](const state::AppSettings& stored) { (void)apply(stored, true); },
      [](const std::string& error) {
        std::fprintf(stderr, "daongyeol-cli watch: %s\n", error.c_str());
      });
  if (!follower) {
    std::fprintf(stderr, "daongyeol-cli watch: %s\n", follower.error().c_str());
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
