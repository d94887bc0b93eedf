#include "platform/gtk/gtk_platform.h"

#include <cstdio>
#include <cstdlib>

#include "platform/gtk/color_scheme.h"
#include "platform/gtk/process_restart.h"
#include "platform/gtk/updater_operations.h"
#include "platform/gtk/web_view.h"
#include "shell/app_config.h"
#include "shell/application.h"
#include "shell/update_settings.h"
#include "ui/assets.h"

namespace daon::gtk {

namespace {

// The page's update facility, or nothing when this build has none (the page then reports it as
// unavailable).
std::unique_ptr<UpdateOperations> make_update_operations(const shell::AppConfig& config,
                                                         shell::TaskPool& pool) {
  auto settings = shell::updater_config(config);
  if (!settings) return nullptr;
  auto created = updater::Updater::create(std::move(*settings));
  if (!created) {
    std::fprintf(stderr, "daongyeol: updates are unavailable: %s\n", created.error().c_str());
    return nullptr;
  }
  return std::make_unique<UpdaterOperations>(std::move(*created), pool);
}

}  // namespace

GtkPlatform::GtkPlatform(std::vector<std::string> arguments)
    : arguments_(std::move(arguments)), bridge_(window_.view(), window_.window(), main_thread_) {}

GtkPlatform::~GtkPlatform() = default;

int GtkPlatform::run(const shell::AppConfig& config, shell::Application& app) {
  window_.configure(config.window);
  window_.on_close_request([&app] { app.close_requested(); });
  window_.on_quit_request([this] { exit(0); });
  follow_desktop_color_scheme();
  // Setup runs first, on the loop; the page and its requests come only after it succeeded.
  main_thread_.post([this, &config, &app] {
    if (auto status = app.setup()) exit(*status);
    start(config, app);
  });
  gtk_main();
  return 0;
}

void GtkPlatform::start(const shell::AppConfig& config, shell::Application& app) {
  bridge_.serve_commands([&app](const std::string& command, const Json& args,
                                std::function<void(const Result<Json>&)> answer) {
    app.invoke(command, args, std::move(answer));
  });
  updates_ = make_update_operations(config, app.pool());
  bridge_.serve_updates(updates_.get());
  bridge_.attach(updates_ != nullptr);
  load_page(window_.view());
}

void GtkPlatform::hide_from_taskbar() {
  gtk_window_set_skip_taskbar_hint(window_.window(), TRUE);
  gtk_window_set_skip_pager_hint(window_.window(), TRUE);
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
  auto program = current_program_path();
  if (!program) return fail(program.error());
  auto started = start_program(*program, arguments_);
  if (!started) return started;
  exit(0);
}

}  // namespace daon::gtk
