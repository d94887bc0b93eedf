#pragma once

#include <webkit2/webkit2.h>

namespace daon::updater {
struct UpdaterConfig;
}

namespace daon::gtk {

// Hooks that exist only in a test build (the CMake option DAON_TEST_BUILD); a normal build
// compiles them to nothing.

// Whether WebDriver started the app and waits to drive its page: the page is then made at once,
// even while the window starts hidden.
bool automation_requested();

// Whether a page that WebDriver drives lives as the user's does (DAON_TEST_PAGE_RELEASE_MS is
// set): made when the window is first shown and released after the hide delay. The driver's web
// view stays; the page in it is loaded and unloaded.
bool automated_page_follows_window();

// Allows WebDriver to drive the app's web view when it started the app; answers whether a
// driver is waiting, in which case the view must be created as controlled by automation.
bool allow_automation(WebKitWebContext* context);

// Hands `view` to every automation session the driver starts.
void serve_automation(WebKitWebContext* context, WebKitWebView* view);

// Whether the web view keeps the browser's own context menu (DAON_TEST_BROWSER_MENU=1), so that
// a test can show that its way of spotting a menu sees one.
bool browser_context_menu();

// The page's console messages go to standard output, for the test's log.
void configure_test_settings(WebKitSettings* settings);

// A test serves releases from loopback: DAON_TEST_UPDATE_ENDPOINT replaces the endpoint and
// DAON_TEST_UPDATE_CA_FILE names the certificate authority that server's certificate is from;
// DAON_TEST_UPDATE_KILL_AT ("extracted", "exchanged") ends the process at that install step.
void apply_test_update_settings(updater::UpdaterConfig& config);

// How long the window must stay hidden before its page is released, when a test sets it
// (DAON_TEST_PAGE_RELEASE_MS); 0 when it does not.
unsigned page_release_delay_override_ms();

}  // namespace daon::gtk
