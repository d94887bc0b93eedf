#pragma once

#include <webkit2/webkit2.h>

namespace daon::gtk {

// Hooks that exist only in a test build (the CMake option DAON_TEST_BUILD); a normal build
// compiles them to nothing.

// Allows WebDriver to drive the app's web view when it started the app; answers whether a
// driver is waiting, in which case the view must be created as controlled by automation.
bool allow_automation(WebKitWebContext* context);

// Hands `view` to every automation session the driver starts.
void serve_automation(WebKitWebContext* context, WebKitWebView* view);

// The page's console messages go to standard output, for the test's log.
void configure_test_settings(WebKitSettings* settings);

// How long the window must stay hidden before its page is released, when a test sets it
// (DAON_TEST_PAGE_RELEASE_MS); 0 when it does not.
unsigned page_release_delay_override_ms();

}  // namespace daon::gtk
