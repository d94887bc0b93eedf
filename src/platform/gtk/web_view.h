#pragma once

#include <webkit2/webkit2.h>

#include <functional>

namespace daon::gtk {

// The page's web view: an ephemeral context that serves only the compiled-in assets, refuses
// every navigation away from them, and opens no other windows. Developer tools exist only in
// debug builds; test builds also allow automation. The caller owns the floating reference.
WebKitWebView* create_web_view();

// Puts the content filter in place in `view`, then calls `ready` on the main thread; the page may
// be loaded from then on.
void prepare_page(WebKitWebView* view, std::function<void()> ready);

// Loads the page in a prepared view (again, for a new document).
void load_page(WebKitWebView* view);

// Replaces the page by an empty document of the app's own origin: the page ends, the view stays.
void unload_page(WebKitWebView* view);

}  // namespace daon::gtk
