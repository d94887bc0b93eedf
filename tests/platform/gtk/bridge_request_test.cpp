#include "platform/gtk/bridge_request.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace daon::gtk {
namespace {

struct KeyCase {
  const char* message;
  std::optional<CallKey> key;
};

TEST(BridgeCallKey, ACallIsADocumentTokenAndAPositiveExactInteger) {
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

TEST(BridgeRequest, ArgumentsArePassedOnUntouched) {
  auto request = read_bridge_request(Json::parse(
      R"({"token":"t","id":3,"kind":"invoke","command":"scan_folder","args":{"path":5}})"));
  ASSERT_TRUE(request);
  EXPECT_EQ(request->key, (CallKey{"t", 3}));
  EXPECT_EQ(request->args, Json::parse(R"({"path":5})"));
}

TEST(PlatformOperation, OnlyThePluginPrefixNamesOne) {
  EXPECT_TRUE(is_platform_operation("plugin:dialog|open"));
  EXPECT_FALSE(is_platform_operation("scan_folder"));
  EXPECT_FALSE(is_platform_operation("plugin"));
  EXPECT_EQ(not_allowed_text("plugin:window|hide"),
            "plugin:window|hide not allowed: the page may not use this platform operation");
}

}  // namespace
}  // namespace daon::gtk
