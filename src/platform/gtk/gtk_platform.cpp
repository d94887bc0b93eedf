#include "platform/gtk/gtk_platform.h"

#include <cstdio>
#include <cstdlib>

#include "platform/gtk/process_restart.h"
#include "platform/gtk/test_build.h"
#include "ui/assets.h"

namespace daon::gtk {

GtkPlatform::GtkPlatform(MainWindow& window, Tray& tray, MainThread& main_thread,
                         std::vector<std::string> arguments)
    : window_(window), tray_(tray), main_thread_(main_thread), arguments_(std::move(arguments)) {}

void GtkPlatform::hide_from_taskbar() {
  gtk_window_set_skip_taskbar_hint(window_.window(), TRUE);
  gtk_window_set_skip_pager_hint(window_.window(), TRUE);
}

Status GtkPlatform::create_tray(const shell::TrayModel& model,
                                std::function<void(std::string_view item_id)> on_menu,
                                std::function<void()>) {
  // The indicator opens its menu on a left click and reports no clicks of its own; the menu's
  // "show_settings" is how the window comes back.
  auto created = tray_.create(model, ui::tray_icon_png(), std::move(on_menu));
  if (!created) return created;
  install_test_signals([this] { tray_.activate("quit"); });
  return {};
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
