#include "shell/commands/commands.h"

namespace daon::shell {

void register_batch_commands(CommandTable&) {}

}  // namespace daon::shell
