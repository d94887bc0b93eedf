#pragma once

#include <string>
#include <string_view>

namespace daon {

// Text as one line of a terminal or a log of diagnostics, safe to print whatever a file name
// holds: C0 and C1 controls, DEL and the bidirectional embedding, override, isolate and mark
// characters become visible escapes (\n, \t, \x1b, \u0085, \u202e), as do bytes that are not
// UTF-8 (\xff), so that a hostile name can neither move the cursor nor reorder what follows.
// Everything else, a backslash included, is kept as it is.
std::string escape_for_terminal(std::string_view text);

}  // namespace daon
