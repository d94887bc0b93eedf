#include <gtk/gtk.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "platform/gtk/gtk_platform.h"
#include "platform/gtk/instance_channel.h"
#include "shell/app_config.h"
#include "shell/application.h"
#include "shell/login_item.h"
#include "state/data_dir.h"

namespace {

constexpr std::string_view kUsage =
    "usage: daongyeol [--login | --help | --version]\n"
    "\n"
    "Composes decomposed (NFD) Korean file and folder names in the saved folders to NFC. The app\n"
    "lives in the tray; starting it again while it runs brings its window up. Quit it from the\n"
    "tray menu or with SIGTERM.\n"
    "\n"
    "  --login     the start at login: the window stays hidden (after the very first start)\n"
    "  --help      show this text\n"
    "  --version   show the version\n"
    "\n"
    "See also daongyeol-cli --help for the command-line front.\n";

constexpr int kUsageExitStatus = 2;

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> arguments(argv, argv + argc);
  // Answered before anything starts: no display, no lock, no running instance disturbed.
  bool login_start = false;
  for (size_t index = 1; index < arguments.size(); ++index) {
    const std::string& argument = arguments[index];
    if (argument == "--help" || argument == "-h") {
      std::fputs(kUsage.data(), stdout);
      return 0;
    }
    if (argument == "--version") {
      std::printf("daongyeol %s\n", daon::shell::compiled_build_settings().version.c_str());
      return 0;
    }
    if (argument == daon::shell::kLoginStartArgument) {
      login_start = true;
      continue;
    }
    std::fprintf(stderr, "daongyeol: unknown argument '%s'\n\n", argument.c_str());
    std::fputs(kUsage.data(), stderr);
    return kUsageExitStatus;
  }
  // GTK takes the launcher's id from the environment when it opens the display.
  std::string startup_id = daon::gtk::launch_startup_id();
  // A running instance whose door is open is asked at once, before this launch opens the display
  // and sets up GTK; its window comes up sooner. Otherwise the launch goes on and the
  // single-instance lock decides.
  // A start at login leaves a running instance's window alone.
  const auto paths = daon::state::DataPaths::from_environment();
  if (!login_start &&
      daon::gtk::activate_running_instance(paths, startup_id, std::chrono::milliseconds(0))) {
    return 0;
  }
  if (!gtk_init_check(&argc, &argv)) {
    std::fputs("daongyeol: cannot open the display; start it in a desktop session\n", stderr);
    return 1;
  }
  daon::gtk::GtkPlatform platform(std::move(arguments), std::move(startup_id), login_start);
  return daon::shell::run(platform, platform.page_events());
}
