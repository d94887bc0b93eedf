#include "shell/commands/commands.h"

namespace daon::shell {

void register_log_commands(CommandTable&) {}

}  // namespace daon::shell
