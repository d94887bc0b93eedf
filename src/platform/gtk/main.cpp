#include <gtk/gtk.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/gtk/gtk_platform.h"
#include "shell/application.h"

int main(int argc, char** argv) {
  std::vector<std::string> arguments(argv, argv + argc);
  if (!gtk_init_check(&argc, &argv)) {
    std::fputs("daongyeol: cannot open the display; start it in a desktop session\n", stderr);
    return 1;
  }
  daon::gtk::GtkPlatform platform(std::move(arguments));
  return daon::shell::run(platform, platform.page_events());
}
