#pragma once

#include <webkit2/webkit2.h>

#include <functional>

namespace daon::gtk {

// Blocks every load that is not the application's own (network, file:, ...) in views of
// `manager`, then calls `ready` on the main thread. Fails closed: when the filter cannot be
// compiled the reason goes to standard error and `ready` is never called, so no page is loaded
// without it.
void install_content_filter(WebKitUserContentManager* manager, std::function<void()> ready);

}  // namespace daon::gtk
