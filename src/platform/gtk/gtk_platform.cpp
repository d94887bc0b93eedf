#include "platform/gtk/gtk_platform.h"

#include <glib-unix.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "platform/gtk/color_scheme.h"
#include "platform/gtk/folder_dialog.h"
#include "platform/gtk/gobject_ptr.h"
#include "platform/gtk/idle_memory.h"
#include "platform/gtk/process_restart.h"
#include "platform/gtk/test_build.h"
#include "platform/gtk/updater_operations.h"
#include "platform/gtk/web_view.h"
#include "shell/app_config.h"
#include "shell/application.h"
#include "shell/bundle_menu_entry.h"
#include "shell/login_item.h"
#include "shell/update_settings.h"
#include "state/data_dir.h"
#include "support/path_text.h"
#include "ui/assets.h"
#include "updater/bundle_path.h"
#include "updater/installer.h"

namespace daon::gtk {

namespace {

// The page's update facility, or nothing when this build has none (the page then reports it as
// unavailable).
std::unique_ptr<UpdaterOperations> make_update_operations(const shell::AppConfig& config) {
  auto settings = shell::updater_config(config);
  if (!settings) return nullptr;
  apply_test_update_settings(*settings);
  auto created = updater::Updater::create(std::move(*settings));
  if (!created) {
    std::fprintf(stderr, "daongyeol: updates are unavailable: %s\n", created.error().c_str());
    return nullptr;
  }
  return std::make_unique<UpdaterOperations>(std::move(*created));
}

// An app folder tidies up after an install that was cut short and keeps its menu entry pointing
// at itself. Runs once the single-instance lock is held, so that no install is running.
void settle_bundle(const std::string& bundle, const state::DataPaths& paths) {
  updater::remove_interrupted_update_work(bundle);
  const auto& data_dir = paths.folder();
  if (!data_dir) return;
  if (auto entry = shell::install_bundle_menu_entry(bundle, parent_path(*data_dir)); !entry) {
    std::fprintf(stderr, "daongyeol: %s\n", entry.error().c_str());
  }
}

}  // namespace

GtkPlatform::GtkPlatform(std::vector<std::string> arguments, std::string startup_id,
                         bool login_start)
    : arguments_(std::move(arguments)),
      executable_(shell::current_executable_path()),
      restart_program_(updater::restart_program_path(executable_)),
      startup_id_(std::move(startup_id)),
      login_start_(login_start),
      bridge_(window_.view(), main_thread_) {}

GtkPlatform::~GtkPlatform() = default;

namespace {

gboolean on_quit_signal(gpointer app) {
  static_cast<shell::Application*>(app)->quit();
  return G_SOURCE_REMOVE;
}

}  // namespace

int GtkPlatform::run(const shell::AppConfig& config, shell::Application& app) {
  data_paths_ = &app.context().data_paths;
  window_.configure(config.window);
  window_.on_close_request([&app] { app.close_requested(); });
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) g_unix_signal_add(signal, &on_quit_signal, &app);
  window_.on_quit_request([&app] { app.quit(); });
  follow_desktop_color_scheme();
  notifications_.on_open_window([this] {
    show_window();
    focus_window();
  });
  // Setup runs first, on the loop; the page and its requests come only after it succeeded.
  main_thread_.post([this, &config, &app] {
    if (auto status = app.setup()) exit(*status);
    // A launcher waiting for a window that stays hidden in the tray is told the start is done.
    gdk_notify_startup_complete();
    start(config, app);
  });
  gtk_main();
  return 0;
}

namespace {

constexpr unsigned kPageReleaseDelayMs = 60'000;

}  // namespace

void GtkPlatform::show_window() {
  cancel_page_release();
  ensure_page();
  window_.show();
}

void GtkPlatform::hide_window() {
  window_.hide();
  schedule_page_release();
}

void GtkPlatform::focus_window() {
  cancel_page_release();
  ensure_page();
  window_.focus();
}

void GtkPlatform::schedule_page_release() {
  cancel_page_release();
  // The driver knows only its own view: unless the test asks for the user's page life, its page
  // stays.
  if (window_.automated() && !automated_page_follows_window()) return;
  unsigned delay = page_release_delay_override_ms();
  page_release_timer_ = g_timeout_add(delay != 0 ? delay : kPageReleaseDelayMs,
                                      &GtkPlatform::on_page_release_due, this);
}

void GtkPlatform::cancel_page_release() {
  if (page_release_timer_ != 0) g_source_remove(page_release_timer_);
  page_release_timer_ = 0;
}

int GtkPlatform::on_page_release_due(void* self) {
  auto* platform = static_cast<GtkPlatform*>(self);
  platform->page_release_timer_ = 0;
  if (!platform->page_wanted_ || platform->window_.visible()) return G_SOURCE_REMOVE;
  if (!platform->bridge_.idle() || platform->bridge_.run_in_progress()) {
    // Work the page waits for (a run, a dialog, an update) or shows (a tray pass) keeps it;
    // asked again later.
    platform->schedule_page_release();
    return G_SOURCE_REMOVE;
  }
  platform->release_page();
  return G_SOURCE_REMOVE;
}

// Nothing of the page needs keeping: the window's state lives in the core, and the next page
// starts from it.
void GtkPlatform::release_page() {
  page_wanted_ = false;
  bridge_.rebind(nullptr);
  if (window_.automated()) {
    unload_page(window_.view());
    return;
  }
  window_.release_view();
  view_ready_ = false;
  // What the page held in this process goes back to the system once its objects are freed.
  g_timeout_add_seconds(
      2,
      [](gpointer self) -> gboolean {
        if (static_cast<GtkPlatform*>(self)->window_.view() == nullptr) return_idle_memory();
        return G_SOURCE_REMOVE;
      },
      this);
}

WebKitWebView* GtkPlatform::make_view() {
  view_ready_ = false;
  WebKitWebView* view = window_.create_view();
  bridge_.rebind(view);
  bridge_.attach(updates_ != nullptr, updates_ ? updates_->managed_by() : std::nullopt);
  if (!page_wanted_) bridge_.rebind(nullptr);
  prepare_page(view, [this, view] {
    if (window_.view() != view) return;
    view_ready_ = true;
    if (page_wanted_) load_page(view);
  });
  return view;
}

void GtkPlatform::ensure_page() {
  // Before start the bridge has nothing to serve; start makes the page of a shown window.
  if (!serving_ || page_wanted_) return;
  page_wanted_ = true;
  WebKitWebView* view = window_.view();
  if (view == nullptr) {
    make_view();
    return;
  }
  bridge_.rebind(view);
  if (view_ready_) load_page(view);
}

void GtkPlatform::start(const shell::AppConfig& config, shell::Application& app) {
  // Nothing runs a command yet: the platform's own join the table before the page may call.
  updates_ = make_update_operations(config);
  app.add_platform_commands([this](shell::CommandTable& table) {
    add_folder_dialog_command(table, window_.window());
    if (updates_) add_update_commands(table, *updates_);
  });
  // The page may use every command of the table: the shell's and the platform's.
  bridge_.serve_commands(
      [&app](const std::string& command, const Json& args,
             std::function<void(const Result<std::string>&)> answer) {
        app.invoke(command, args, std::move(answer));
      },
      app.table().names());
  if (auto bundle = updater::installed_bundle_path(executable_)) {
    app.pool().submit(
        [bundle = *bundle, paths = app.context().data_paths] { settle_bundle(bundle, paths); });
  }
  serving_ = true;
  // A window that starts hidden in the tray gets its page, and WebKit its processes, only when
  // it is first shown. A driver waiting for the view gets it at once.
  if (window_.visible()) {
    ensure_page();
  } else if (automation_requested()) {
    if (automated_page_follows_window()) {
      make_view();
    } else {
      ensure_page();
    }
  }
}

void GtkPlatform::post_later(std::chrono::milliseconds delay, std::function<void()> action) {
  auto* pending = new std::function<void()>(std::move(action));
  g_timeout_add_full(
      G_PRIORITY_DEFAULT, static_cast<guint>(delay.count()),
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      pending, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

void GtkPlatform::hide_from_taskbar() {
  tray_host_.start([this](bool present) { window_.set_in_taskbar(!present); });
  window_.set_in_taskbar(!tray_host_.present());
}

void GtkPlatform::listen_for_later_launches(std::function<void()> on_activate) {
  auto listening = instance_channel_.listen(
      *data_paths_, [this, on_activate = std::move(on_activate)](const std::string& startup_id) {
        window_.set_startup_id(startup_id);
        on_activate();
      });
  if (!listening) {
    std::fprintf(stderr, "daongyeol: later launches cannot show this window: %s\n",
                 listening.error().c_str());
  }
}

void GtkPlatform::activate_running_instance() {
  // A start at login leaves a running instance's window alone.
  if (login_start_) return;
  if (auto asked = gtk::activate_running_instance(*data_paths_, startup_id_); !asked) {
    std::fprintf(stderr, "daongyeol: another instance runs; %s\n", asked.error().c_str());
  }
}

Status GtkPlatform::create_tray(const shell::TrayModel& model,
                                std::function<void(std::string_view item_id)> on_menu,
                                std::function<void()>) {
  // The indicator opens its menu on a left click and reports no clicks of its own; the menu's
  // "show_settings" is how the window comes back.
  return tray_.create(model, ui::tray_icon_png(), std::move(on_menu));
}

void GtkPlatform::exit(int status) {
  // Running work is not waited for: it ends with the process, as do the lock and the page.
  std::fflush(nullptr);
  std::_Exit(status);
}

Status GtkPlatform::restart() {
  if (restart_program_.empty()) return fail("failed to restart: the program file is unknown");
  auto started = start_program(restart_program_, arguments_);
  if (!started) return started;
  exit(0);
}

}  // namespace daon::gtk
