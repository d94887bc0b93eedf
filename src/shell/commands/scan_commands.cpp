#include "shell/commands/commands.h"

namespace daon::shell {

void register_scan_commands(CommandTable&) {}

}  // namespace daon::shell
