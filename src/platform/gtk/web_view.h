#pragma once

#include <webkit2/webkit2.h>

namespace daon::gtk {

// The page's web view: an ephemeral context that serves only the compiled-in assets, refuses
// every navigation away from them, and opens no other windows. Developer tools exist only in
// debug builds; test builds also allow automation. The caller owns the floating reference.
WebKitWebView* create_web_view();

// Starts loading the page (once the content filter is in place).
void load_page(WebKitWebView* view);

}  // namespace daon::gtk
