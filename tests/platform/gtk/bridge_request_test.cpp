/*
 * Checks how messages from the page are read, in stages: the key that identifies a call, the
 * request inside a parsed value, and the whole path from raw text. The first two are given parsed
 * Json, so broken text and the nesting limit are tested only on the last. A refusal can still
 * carry the call's key beside its error text, which ties the error to the call it belongs to.
 */
#include "platform/gtk/bridge_request.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace daon::gtk {
namespace {

struct KeyCase {
  const char* message;
  // Empty when the message must not yield a key.
  std::optional<CallKey> key;
};

TEST(BridgeCallKey, ACallIsADocumentTokenAndAPositiveExactInteger) {
  // 9007199254740991 is 2^53 - 1, the largest integer up to which JavaScript numbers are exact, so
  // the next one up is refused. An id must also be a JSON number, so "1" in quotes fails, and a
  // token fails when it is empty, overlong or holds a hyphen.
  const KeyCase cases[] = {
      {R"({"token":"a1","id":1})", CallKey{"a1", 1}},
      {R"({"token":"a1","id":9007199254740991})", CallKey{"a1", 9007199254740991u}},
      {R"({"token":"a1","id":9007199254740992})", std::nullopt},
      {R"({"token":"a1","id":0})", std::nullopt},
      {R"({"token":"a1","id":-3})", std::nullopt},
      {R"({"token":"a1","id":1.5})", std::nullopt},
      {R"({"token":"a1","id":"1"})", std::nullopt},
      {R"({"id":1})", std::nullopt},
      {R"({"token":"","id":1})", std::nullopt},
      {R"({"token":"a-1","id":1})", std::nullopt},
      {R"({"token":7,"id":1})", std::nullopt},
      {R"({"token":"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa","id":1})",
       std::nullopt},
      {R"({})", std::nullopt},
      {R"([1])", std::nullopt},
      {R"("text")", std::nullopt},
  };
  for (const auto& [message, key] : cases) {
    // The message is printed on failure because all rows share this one line.
    EXPECT_EQ(bridge_call_key(Json::parse(message)), key) << message;
  }
}

struct RequestCase {
  const char* message;
  std::string error;  // empty when the request is read
};

TEST(BridgeRequest, AnythingButAWellFormedInvokeIsRefusedWithText) {
  const RequestCase cases[] = {
      {R"({"token":"t","id":1,"kind":"invoke","command":"app_info","args":{}})", ""},
      {R"({"token":"t","id":1,"kind":"invoke","command":"app_info"})", ""},
      {R"({"token":"t","kind":"invoke","command":"app_info"})", "bridge message without a call id"},
      {R"({"token":"t","id":2,"command":"app_info"})", "bridge message without a kind"},
      {R"({"token":"t","id":2,"kind":"window.hide"})", "unknown bridge message kind window.hide"},
      {R"({"token":"t","id":2,"kind":"invoke"})", "bridge message without a command name"},
      {R"({"token":"t","id":2,"kind":"invoke","command":["app_info"]})",
       "bridge message without a command name"},
  };
  // Rows that are read all name app_info and expect an empty object as arguments; the second row
  // leaves args out, so a missing args must read the same as {}. An ASSERT ends the whole test, so
  // rows after a failing one are not tried.
  for (const auto& [message, error] : cases) {
    auto request = read_bridge_request(Json::parse(message));
    if (error.empty()) {
      ASSERT_TRUE(request) << message << ": " << request.error();
      EXPECT_EQ(request->command, "app_info");
      EXPECT_EQ(request->args, Json::object());
    } else {
      ASSERT_FALSE(request) << message;
      EXPECT_EQ(request.error(), error) << message;
    }
  }
}

// The path here is a number on purpose: the bridge does not judge argument types, so 5 must arrive
// as 5 and not be refused or converted.
TEST(BridgeRequest, ArgumentsArePassedOnUntouched) {
  auto request = read_bridge_request(Json::parse(
      R"({"token":"t","id":3,"kind":"invoke","command":"scan_folder","args":{"path":5}})"));
  ASSERT_TRUE(request);
  EXPECT_EQ(request->key, (CallKey{"t", 3}));
  EXPECT_EQ(request->args, Json::parse(R"({"path":5})"));
}

// A message whose arguments are `depth` arrays inside one another.
std::string message_nesting(size_t depth) {
  // A depth of 2 gives "settings":[[]], so the brackets always balance and only the depth can be
  // the reason for a refusal.
  return R"({"token":"t","id":4,"kind":"invoke","command":"save_settings","args":{"settings":)" +
         std::string(depth, '[') + std::string(depth, ']') + "}}";
}

TEST(BridgeMessage, NestingBeyondTheLimitIsRefusedToItsCallWithoutRecursion) {
  // The message and its arguments are two levels already.
  auto deepest = read_bridge_message(message_nesting(62));
  // 62 arrays plus those two levels make 64, the deepest message still read; 63 make 65 and are
  // refused.
  ASSERT_TRUE(deepest.request) << deepest.request.error();
  EXPECT_EQ(deepest.request->command, "save_settings");

  for (size_t depth : {63u, 60'000u}) {
    auto refused = read_bridge_message(message_nesting(depth));
    // The key must be found even in a message refused for its depth. At 60,000 levels, a reader
    // that called itself once per level could run out of stack before reaching an answer.
    EXPECT_EQ(refused.call, (CallKey{"t", 4})) << depth;
    ASSERT_FALSE(refused.request) << depth;
    EXPECT_EQ(refused.request.error(), "invalid bridge message: nesting deeper than 64 levels");
  }
}

TEST(BridgeMessage, TextThatIsNotAMessageNamesNoCall) {
  // Covers empty text, cut-off JSON, an array, an object without an id, and a byte that is not
  // valid UTF-8.
  for (const char* text : {"", "{", "[1]", R"({"token":"t","kind":"invoke"})", "\xff"}) {
    auto message = read_bridge_message(text);
    EXPECT_FALSE(message.call) << text;
    EXPECT_FALSE(message.request) << text;
  }
}

TEST(PlatformOperation, OnlyThePluginPrefixNamesOne) {
  EXPECT_TRUE(is_platform_operation("plugin:dialog|open"));
  EXPECT_FALSE(is_platform_operation("scan_folder"));
  // The bare word without its colon is not enough to count as the prefix.
  EXPECT_FALSE(is_platform_operation("plugin"));
  EXPECT_EQ(not_allowed_text("plugin:window|hide"),
            "plugin:window|hide not allowed: the page may not use this platform operation");
}

}  // namespace
}  // namespace daon::gtk
