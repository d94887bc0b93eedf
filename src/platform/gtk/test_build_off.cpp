#include "platform/gtk/test_build.h"

namespace daon::gtk {

bool allow_automation(WebKitWebContext*) { return false; }

void serve_automation(WebKitWebContext*, WebKitWebView*) {}

void configure_test_settings(WebKitSettings*) {}

unsigned page_release_delay_override_ms() { return 0; }

}  // namespace daon::gtk
