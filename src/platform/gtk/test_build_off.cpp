/*
 * Gives the test hooks inert bodies: the queries answer false or 0 and the rest leave their
 * arguments untouched, so callers need no build checks.
 */
#include "platform/gtk/test_build.h"

namespace daon::gtk {

bool automation_requested() { return false; }

bool automated_page_follows_window() { return false; }

bool allow_automation(WebKitWebContext*) { return false; }

bool browser_context_menu() { return false; }

void serve_automation(WebKitWebContext*, WebKitWebView*) {}

void configure_test_settings(WebKitSettings*) {}

void apply_test_update_settings(updater::UpdaterConfig&) {}

unsigned page_release_delay_override_ms() { return 0; }

}  // namespace daon::gtk
