/*
 * Turns a missing services pointer into an ordinary error, so that callers check a result instead
 * of following a null pointer.
 */
#include "shell/shell_services.h"

namespace daon::shell {

Result<ShellServices*> services_of(const CommandContext& context) {
  if (context.services == nullptr) return fail("the application shell is not available");
  return context.services;
}

bool keeps_watch_service(const CommandContext& context) {
  auto services = services_of(context);
  return !services || (*services)->platform().keeps_watch_service();
}

}  // namespace daon::shell
