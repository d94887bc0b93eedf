#include "platform/gtk/test_build.h"

namespace daon::gtk {

bool allow_automation(WebKitWebContext*) { return false; }

void serve_automation(WebKitWebContext*, WebKitWebView*) {}

void configure_test_settings(WebKitSettings*) {}

void install_test_signals(std::function<void()>) {}

}  // namespace daon::gtk
