#include "platform/gtk/bridge_request.h"

#include <fmt/format.h>

namespace daon::gtk {

namespace {

// Page call ids are JavaScript numbers; beyond this they are no longer exact.
constexpr uint64_t kLargestExactId = (uint64_t{1} << 53) - 1;

}  // namespace

std::optional<uint64_t> bridge_call_id(const Json& message) {
  if (!message.is_object()) return std::nullopt;
  auto id = message.find("id");
  if (id == message.end() || !id->is_number_unsigned()) return std::nullopt;
  uint64_t value = id->get<uint64_t>();
  if (value == 0 || value > kLargestExactId) return std::nullopt;
  return value;
}

Result<BridgeRequest> read_bridge_request(const Json& message) {
  auto id = bridge_call_id(message);
  if (!id) return fail("bridge message without a call id");
  auto kind = message.find("kind");
  if (kind == message.end() || !kind->is_string()) return fail("bridge message without a kind");
  if (*kind != "invoke") {
    return fail(fmt::format("unknown bridge message kind {}", kind->get<std::string>()));
  }
  auto command = message.find("command");
  if (command == message.end() || !command->is_string()) {
    return fail("bridge message without a command name");
  }
  auto args = message.find("args");
  return BridgeRequest{*id, command->get<std::string>(),
                       args == message.end() ? Json::object() : *args};
}

bool is_platform_operation(std::string_view command) {
  return command.substr(0, kPlatformPrefix.size()) == kPlatformPrefix;
}

std::string not_allowed_text(std::string_view operation) {
  return fmt::format("{} not allowed: the page may not use this platform operation", operation);
}

}  // namespace daon::gtk
