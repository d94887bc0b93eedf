#include "platform/gtk/gtk_platform.h"

#include <glib-unix.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "platform/gtk/color_scheme.h"
#include "platform/gtk/folder_dialog.h"
#include "platform/gtk/gobject_ptr.h"
#include "platform/gtk/idle_memory.h"
#include "platform/gtk/page_restore.h"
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

GtkPlatform::GtkPlatform(std::vector<std::string> arguments, std::string startup_id)
    : arguments_(std::move(arguments)),
      executable_(shell::current_executable_path()),
      restart_program_(updater::restart_program_path(executable_)),
      startup_id_(std::move(startup_id)),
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
  if (window_.automated()) return;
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
  WebKitWebView* view = platform->window_.view();
  if (view == nullptr || platform->window_.visible()) return G_SOURCE_REMOVE;
  if (!platform->bridge_.idle() || platform->bridge_.run_in_progress()) {
    // Work the page waits for (a run, a dialog, an update) or shows (a tray pass) keeps it;
    // asked again later.
    platform->schedule_page_release();
    return G_SOURCE_REMOVE;
  }
  webkit_web_view_evaluate_javascript(view, kPageStateScript.data(), -1, nullptr, nullptr, nullptr,
                                      &GtkPlatform::on_page_state, platform);
  return G_SOURCE_REMOVE;
}

void GtkPlatform::on_page_state(GObject* view, GAsyncResult* result, void* self) {
  auto* platform = static_cast<GtkPlatform*>(self);
  GError* raw_error = nullptr;
  JSCValue* value =
      webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &raw_error);
  GErrorPtr error(raw_error);
  std::string page_state;
  if (value != nullptr) {
    if (jsc_value_is_string(value)) page_state = GCharPtr(jsc_value_to_string(value)).get();
    g_object_unref(value);
  }
  // Shown again while the page answered: it stays. Busy again: it is asked again later.
  if (WEBKIT_WEB_VIEW(view) != platform->window_.view() || platform->window_.visible()) return;
  if (!platform->bridge_.idle() || platform->bridge_.run_in_progress()) {
    platform->schedule_page_release();
    return;
  }
  platform->release_page(std::move(page_state));
}

void GtkPlatform::release_page(std::string page_state) {
  released_page_state_ = std::move(page_state);
  bridge_.rebind(nullptr);
  window_.release_view();
  // What the page held in this process goes back to the system once its objects are freed.
  g_timeout_add_seconds(
      2,
      [](gpointer self) -> gboolean {
        if (static_cast<GtkPlatform*>(self)->window_.view() == nullptr) return_idle_memory();
        return G_SOURCE_REMOVE;
      },
      this);
}

void GtkPlatform::ensure_page() {
  // Before start the bridge has nothing to serve; start makes the page of a shown window.
  if (!serving_ || window_.view() != nullptr) return;
  WebKitWebView* view = window_.create_view();
  bridge_.rebind(view);
  if (std::string script = page_restore_script(released_page_state_, bridge_.run_in_progress());
      !script.empty()) {
    WebKitUserScript* restore =
        webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(webkit_web_view_get_user_content_manager(view), restore);
    webkit_user_script_unref(restore);
  }
  bridge_.attach(updates_ != nullptr, updates_ ? updates_->managed_by() : std::nullopt);
  load_page(view);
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
  // it is first shown.
  if (window_.visible() || automation_requested()) ensure_page();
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
