#include "shell/application.h"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>

#include "shell/commands/commands.h"
#include "shell/commands/folder_commands.h"
#include "shell/launch_at_login.h"
#include "shell/settings_follower.h"
#include "shell/tray.h"
#include "state/data_dir.h"
#include "state/settings.h"
#include "state/settings_lock.h"
#include "support/fs.h"
#include "support/os_error.h"
#include "support/terminal_escape.h"
#include "watcher/watch_service.h"

namespace daon::shell {

Application::Application(Platform& platform, EventSink& page_events, const AppConfig& config,
                         std::unique_ptr<LoginItem> login_item)
    : platform_(platform),
      page_events_(platform, state_, page_events),
      login_item_(std::move(login_item)),
      services_(platform, config, *login_item_, state_),
      table_(build_command_table()),
      context_{page_events_, state_, &services_},
      notices_(platform) {
  services_.on_quit([this] { quit(); });
  page_events_.on_renamed(
      [this](std::string_view event, size_t count) { notices_.renamed(event, count); });
}

Application::~Application() = default;

Status Application::store_instance_lock(state::InstanceLock lock) {
  return state_.instance.with(
      [&](std::optional<state::InstanceLock>& held) { held = std::move(lock); });
}

Result<Application::SetupOutcome> Application::run_setup_steps() {
  platform_.hide_from_taskbar();

  auto lock = state::acquire_single_instance_lock(context_.data_paths);
  if (!lock) return fail(lock.error());
  if (!lock->has_value()) {
    platform_.activate_running_instance();
    return SetupOutcome::another_instance;
  }
  if (auto stored = store_instance_lock(std::move(**lock)); !stored) return fail(stored.error());
  platform_.listen_for_later_launches([this] { show_main_window(platform_); });

  (void)state::migrate_legacy_app_data(context_.data_paths);
  auto cleanup = cleanup_legacy_autostart_entries();
  const bool removed_former_login_item = cleanup && *cleanup;

  auto tray = platform_.create_tray(
      main_tray_model(),
      [this](std::string_view item_id) {
        handle_tray_menu(platform_, pool_, context_.data_paths, page_events_, item_id,
                         [this] { quit(); });
      },
      [this] { handle_tray_left_click(platform_); });
  if (!tray) return fail(tray.error());

  auto settings_path = context_.data_paths.settings_file();
  if (!settings_path) return fail(settings_path.error());
  const bool first_run = !fs::exists(*settings_path);
  auto settings_lock = state::SettingsLock::acquire(*settings_path);
  if (!settings_lock) return fail(settings_lock.error());
  auto settings = state::load_settings_from_file(*settings_path);
  if (!settings) return fail(settings.error());

  // Someone who started at login under a former name keeps doing so under the current one.
  if (removed_former_login_item && settings->launch_at_login) {
    (void)sync_launch_at_login(*login_item_, true);
  }
  if (auto enabled = launch_at_login_enabled(*login_item_)) {
    settings->launch_at_login = *enabled;
    // An item written by an earlier version starts the program without the login start's
    // argument (or names a program that moved): it is written again as this version writes it.
    if (*enabled) (void)login_item_->enable();
  }
  note_settings_in_force(state_, *settings);
  (void)state::save_settings_to_file(*settings_path, *settings);
  settings_lock->release();

  auto watching =
      watcher::sync_watch_service(state_.watch, *settings, context_.data_paths, page_events_);
  if (!watching) return fail(watching.error());
  follow_settings_file(*settings_path);

  // A start from the menu or a terminal shows the window; the login item's start keeps it
  // hidden once the user has seen it (at the first start).
  if (platform_.window_exists()) {
    if (first_run || !platform_.started_at_login()) {
      platform_.show_window();
      platform_.focus_window();
    } else {
      platform_.hide_window();
      // Where no tray shows the app, a notification is how it says it is there.
      if (!platform_.tray_host_present()) notices_.announce_running(false);
    }
  }
  return SetupOutcome::running;
}

std::optional<int> Application::setup() {
  auto outcome = run_setup_steps();
  if (!outcome) {
    std::fprintf(stderr, "%s\n", escape_for_terminal(outcome.error()).c_str());
    std::fflush(stderr);
    return kStartupFailureExitStatus;
  }
  if (*outcome == SetupOutcome::another_instance) return 0;
  return std::nullopt;
}

void Application::close_requested() {
  platform_.hide_window();
  if (platform_.tray_host_present()) return;
  // Without a tray the window is the app's only face: closing it ends the app, unless the app
  // has work of its own to do.
  if (!watching_wanted()) {
    quit();
    return;
  }
  notices_.announce_running(true);
}

bool Application::watching_wanted() {
  auto wanted = state_.settings.with([](const std::optional<state::AppSettings>& settings) {
    return settings && settings->auto_watch_enabled;
  });
  return wanted && *wanted;
}

// Changes other processes make to the settings file reach the watch worker and the page.
void Application::follow_settings_file(const std::string& settings_path) {
  auto follower = SettingsFollower::start(
      settings_path, state_.settings,
      [this](const state::AppSettings& settings) {
        auto watching =
            watcher::sync_watch_service(state_.watch, settings, context_.data_paths, page_events_);
        if (!watching) std::fprintf(stderr, "%s\n", escape_for_terminal(watching.error()).c_str());
        page_events_.emit(kSettingsChangedEvent, state::to_json(settings));
      },
      [](const std::string& error) { std::fprintf(stderr, "%s\n", escape_for_terminal(error).c_str()); });
  if (!follower) {
    std::fprintf(stderr, "%s\n", escape_for_terminal(follower.error()).c_str());
    return;
  }
  settings_follower_ = std::move(*follower);
}

void Application::quit() {
  settings_follower_.reset();
  (void)state_.watch.with([](watcher::WatchService& watch) { watch.stop(); });
  (void)state_.instance.with([](std::optional<state::InstanceLock>& lock) { lock.reset(); });
  platform_.exit(0);
}

void Application::invoke(const std::string& name, const Json& args,
                         std::function<void(const Result<std::string>&)> answer) {
  // What the page's scans and runs answer is kept in the window's state, for the next page.
  if (name == kScanFolderCommand || name == kNormalizeFolderCommand) {
    answer = [this, name, args, answer = std::move(answer)](const Result<std::string>& text) {
      if (text) {
        (void)state_.window.with([&](WindowState& state) { apply_answer(state, name, args, *text); });
      }
      answer(text);
    };
  }
  const CommandTable::Entry* entry = table_.find(name);
  if (entry == nullptr || entry->runs != Runs::worker) {
    table_.start_text(name, args, context_,
                      [answer = std::move(answer)](Result<std::string> text) { answer(text); });
    return;
  }
  // The answer is written out on the worker; the one crossing back posts its text, once.
  pool_.submit([this, name, args, answer = std::move(answer)] {
    table_.start_text(name, args, context_, [this, &answer](Result<std::string> text) {
      platform_.post([answer, text = std::move(text)] { answer(text); });
    });
  });
}

void Application::add_platform_commands(const std::function<void(CommandTable&)>& add) {
  add(table_);
}

namespace {

struct ConfigJob {
  Result<AppConfig> config = fail("the configuration was not built");
};

void* build_config_job(void* job) {
  static_cast<ConfigJob*>(job)->config = build_app_config();
  return nullptr;
}

// The configuration is built on a short-lived thread with a generous stack while we wait.
Result<AppConfig> build_config_on_own_thread() {
  constexpr size_t kStackSize = 8 * 1024 * 1024;
  pthread_attr_t attributes;
  if (int rc = pthread_attr_init(&attributes); rc != 0) return fail(os_error_text(rc));
  pthread_attr_setstacksize(&attributes, kStackSize);
  ConfigJob job;
  pthread_t thread;
  int rc = pthread_create(&thread, &attributes, build_config_job, &job);
  pthread_attr_destroy(&attributes);
  if (rc != 0) return fail("failed to start the configuration thread: " + os_error_text(rc));
  pthread_join(thread, nullptr);
  return std::move(job.config);
}

}  // namespace

int Platform::run(const AppConfig&, Application&) {
  std::fputs("this platform has no event loop to run the application\n", stderr);
  return kStartupFailureExitStatus;
}

int run(Platform& platform, EventSink& page_events, const RunOptions& options) {
  auto end = [&options](int status) {
    if (options.end_process) {
      std::fflush(nullptr);
      std::_Exit(status);
    }
    return status;
  };

  auto config = build_config_on_own_thread();
  if (!config) {
    std::fprintf(stderr, "failed to build the application configuration: %s\n",
                 config.error().c_str());
    return end(kConfigurationExitStatus);
  }
  Application app(platform, page_events, *config, make_login_item(current_executable_path()));
  int status = platform.run(*config, app);
  if (options.end_process) end(status);
  return status;
}

}  // namespace daon::shell
