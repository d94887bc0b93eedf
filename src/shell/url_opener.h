#pragma once

#include <string>
#include <vector>

#include "support/expected.h"

namespace daon::shell {

// The system's tool that opens an address in the default browser, with the address as its one
// argument ("xdg-open" on Linux, "open" on macOS).
std::vector<std::string> url_opener_command(const std::string& address);

// Starts the tool and returns once it has started; its outcome is not looked at.
// "failed to open {address}: {error}" when it cannot be started.
Status open_url(const std::string& address);

}  // namespace daon::shell
