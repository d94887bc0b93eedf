#include "shell/commands/commands.h"

namespace daon::shell {

void register_app_commands(CommandTable&) {}

}  // namespace daon::shell
