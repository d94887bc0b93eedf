#include "platform/gtk/web_sandbox.h"

#include "shell/child_process.h"

namespace daon::gtk {

bool web_sandbox_available() {
  static const bool available = [] {
    // The namespaces WebKit's launcher unshares for a web process.
    auto probe = shell::run_captured({"bwrap", "--ro-bind", "/", "/", "--unshare-all",
                                      "--die-with-parent", "--", "true"});
    return probe && probe->exit_status == 0;
  }();
  return available;
}

}  // namespace daon::gtk
