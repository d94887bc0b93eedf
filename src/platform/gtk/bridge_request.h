#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "support/expected.h"
#include "support/json.h"

namespace daon::gtk {

// One call from the page: a command of the table, or a platform operation ("plugin:...").
struct BridgeRequest {
  uint64_t id = 0;
  std::string command;
  Json args;
};

// The call id the page waits on, when the message carries a usable one.
std::optional<uint64_t> bridge_call_id(const Json& message);

// Reads a message whose call id is known; anything but a well-formed "invoke" is refused with
// the text the page receives.
Result<BridgeRequest> read_bridge_request(const Json& message);

inline constexpr std::string_view kPlatformPrefix = "plugin:";

bool is_platform_operation(std::string_view command);

// The answer for a platform operation the page may not use.
std::string not_allowed_text(std::string_view operation);

}  // namespace daon::gtk
