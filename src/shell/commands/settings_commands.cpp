#include "shell/commands/commands.h"

namespace daon::shell {

void register_settings_commands(CommandTable&) {}

}  // namespace daon::shell
