#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "support/expected.h"
#include "support/json.h"

namespace daon::gtk {

// Names one call of one document: every page load picks a fresh random token, so an answer meant
// for a document that is gone never settles a call of the next one.
struct CallKey {
  std::string token;
  uint64_t id = 0;

  auto operator<=>(const CallKey&) const = default;
};

// One call from the page: a command of the table, or a platform operation ("plugin:...").
struct BridgeRequest {
  CallKey key;
  std::string command;
  Json args;
};

// The call the page waits on, when the message names one it can be answered on.
std::optional<CallKey> bridge_call_key(const Json& message);

// Reads a message whose call is known; anything but a well-formed "invoke" is refused with
// the text the page receives. The arguments are moved out of the message, not copied.
Result<BridgeRequest> read_bridge_request(Json&& message);

// One message from the page as it arrives: the call to answer, when it names one, and the
// request or the text the call is refused with.
struct BridgeMessage {
  std::optional<CallKey> call;
  Result<BridgeRequest> request;
};

// Reads the text of a message. Text that is not JSON names no call; JSON nested deeper than the
// input limit is refused, and still answered when its call can be told.
BridgeMessage read_bridge_message(std::string_view text);

inline constexpr std::string_view kPlatformPrefix = "plugin:";

bool is_platform_operation(std::string_view command);

// The answer for a platform operation the page may not use.
std::string not_allowed_text(std::string_view operation);

}  // namespace daon::gtk
