/*
 * Wires the window, the tray and main_thread_ into the bridge and the platform; start_page
 * attaches the bridge before loading the page.
 */
#include "platform/gtk/desktop.h"

#include "platform/gtk/web_view.h"

namespace daon::gtk {

Desktop::Desktop(std::vector<std::string> arguments)
    : bridge_(window_.view(), window_.window(), main_thread_),
      platform_(window_, tray_, main_thread_, std::move(arguments)) {}

void Desktop::start_page() {
  bridge_.attach(false);
  load_page(window_.view());
}

}  // namespace daon::gtk
