#pragma once

#include <string>

#include "engine/settle/stability_status.h"

namespace daon::engine {

// Settle delay, then two samples of size and modification time a poll interval apart; a file is
// Stable only when they agree, it was not modified within the settle delay before the second, and
// no other process holds it open (else InUse).
StabilityStatus wait_for_stable_path(const std::string& path, const StabilityOptions& options);

}  // namespace daon::engine
