#include "shell/commands/commands.h"

namespace daon::shell {

void register_watch_commands(CommandTable&) {}

}  // namespace daon::shell
