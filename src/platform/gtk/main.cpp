#include <gtk/gtk.h>

#include <string>
#include <vector>

#include "platform/gtk/desktop.h"
#include "shell/app_state.h"
#include "shell/commands/commands.h"
#include "shell/task_pool.h"

int main(int argc, char** argv) {
  std::vector<std::string> arguments(argv, argv + argc);
  gtk_init(&argc, &argv);

  daon::gtk::Desktop desktop(arguments);
  daon::shell::AppState app;
  daon::shell::TaskPool pool;
  const daon::shell::CommandTable table = daon::shell::build_command_table();
  daon::shell::CommandContext context{desktop.bridge().events(), app};
  desktop.bridge().serve_commands({table, context, pool});

  daon::gtk::GtkPlatform& platform = desktop.platform();
  daon::shell::TrayModel tray{"main-tray", "다온결",
                              {{"scan_now", "즉시 확인 및 변경", false},
                               {"show_settings", "다온결 설정", false},
                               {"", "", true},
                               {"quit", "다온결 종료", false}}};
  auto created = platform.create_tray(tray, [&platform](std::string_view id) {
    if (id == "quit") platform.exit(0);
    if (id == "show_settings") {
      platform.show_window();
      platform.focus_window();
    }
  }, [] {});
  if (!created) g_printerr("%s\n", created.error().c_str());
  desktop.start_page();
  platform.show_window();
  platform.focus_window();
  gtk_main();
  return 0;
}
