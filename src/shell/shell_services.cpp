#include "shell/shell_services.h"

namespace daon::shell {

Result<ShellServices*> services_of(const CommandContext& context) {
  if (context.services == nullptr) return fail("the application shell is not available");
  return context.services;
}

}  // namespace daon::shell
