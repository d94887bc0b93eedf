#include "shell/headless_platform.h"

#include "shell/application.h"

namespace daon::shell {

// Runs the setup step and returns: there is no loop to keep the application alive.
int HeadlessPlatform::run(const AppConfig&, Application& app) {
  return app.setup().value_or(exit_status_);
}

Status HeadlessPlatform::restart() {
  return fail("there is no running application to restart");
}

}  // namespace daon::shell
