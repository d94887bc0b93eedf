/*
 * Turns the text of a page message into a call key and a request, or into the text of a refusal.
 * The key is read first and on its own, so a message with a bad kind or command can still be
 * answered on its call. Without a valid key there is no call to answer.
 */
#include "platform/gtk/bridge_request.h"

#include <fmt/format.h>

#include <cctype>

#include "support/json_input.h"

namespace daon::gtk {

namespace {

// Page call ids are JavaScript numbers; beyond this they are no longer exact.
constexpr uint64_t kLargestExactId = (uint64_t{1} << 53) - 1;
// The bridge script's tokens are four words of eight hex digits, 32 characters, so they fit.
constexpr size_t kLongestToken = 64;

}  // namespace

std::optional<CallKey> bridge_call_key(const Json& message) {
  if (!message.is_object()) return std::nullopt;
  auto token = message.find("token");
  if (token == message.end() || !token->is_string()) return std::nullopt;
  const auto& text = token->get_ref<const std::string&>();
  if (text.empty() || text.size() > kLongestToken) return std::nullopt;
  for (char c : text) {
    // isalnum is undefined for negative values, which bytes above 127 become where char is signed;
    // hence the cast.
    if (!std::isalnum(static_cast<unsigned char>(c))) return std::nullopt;
  }
  auto id = message.find("id");
  // Ids are whole numbers from 1 up, as the script counts them: -1 and 1.5 fail here, 0 below.
  if (id == message.end() || !id->is_number_unsigned()) return std::nullopt;
  uint64_t value = id->get<uint64_t>();
  if (value == 0 || value > kLargestExactId) return std::nullopt;
  return CallKey{text, value};
}

Result<BridgeRequest> read_bridge_request(Json&& message) {
  auto key = bridge_call_key(message);
  if (!key) return fail("bridge message without a call id");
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
  // Missing arguments become an empty object; a value of any type is otherwise passed on as it is.
  return BridgeRequest{*key, command->get<std::string>(),
                       args == message.end() ? Json::object() : std::move(*args)};
}

BridgeMessage read_bridge_message(std::string_view text) {
  auto parsed = parse_json_input(text);
  if (!parsed) {
    if (parsed.error().kind != JsonInputError::Kind::too_deep) {
      return {std::nullopt, fail("bridge message is not JSON")};
    }
    // The outline may still hold the token and id, in which case the page's promise is rejected
    // instead of staying open.
    return {bridge_call_key(parsed.error().outline),
            fail(fmt::format("invalid bridge message: {}", parsed.error().text))};
  }
  auto call = bridge_call_key(*parsed);
  if (!call) return {std::nullopt, fail("bridge message without a call id")};
  // The key owns its copy of the token, so moving the message away leaves it intact.
  return {call, read_bridge_request(std::move(*parsed))};
}

bool is_platform_operation(std::string_view command) {
  return command.substr(0, kPlatformPrefix.size()) == kPlatformPrefix;
}

std::string not_allowed_text(std::string_view operation) {
  return fmt::format("{} not allowed: the page may not use this platform operation", operation);
}

}  // namespace daon::gtk
