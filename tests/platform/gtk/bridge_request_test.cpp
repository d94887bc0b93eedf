#include "platform/gtk/bridge_request.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace daon::gtk {
namespace {

struct IdCase {
  const char* message;
  std::optional<uint64_t> id;
};

TEST(BridgeCallId, OnlyPositiveExactIntegersAreCallIds) {
  const IdCase cases[] = {
      {R"({"id":1})", 1},
      {R"({"id":9007199254740991})", 9007199254740991u},
      {R"({"id":9007199254740992})", std::nullopt},
      {R"({"id":0})", std::nullopt},
      {R"({"id":-3})", std::nullopt},
      {R"({"id":1.5})", std::nullopt},
      {R"({"id":"1"})", std::nullopt},
      {R"({})", std::nullopt},
      {R"([1])", std::nullopt},
      {R"("text")", std::nullopt},
  };
  for (const auto& [message, id] : cases) {
    EXPECT_EQ(bridge_call_id(Json::parse(message)), id) << message;
  }
}

struct RequestCase {
  const char* message;
  std::string error;  // empty when the request is read
};

TEST(BridgeRequest, AnythingButAWellFormedInvokeIsRefusedWithText) {
  const RequestCase cases[] = {
      {R"({"id":1,"kind":"invoke","command":"app_info","args":{}})", ""},
      {R"({"id":1,"kind":"invoke","command":"app_info"})", ""},
      {R"({"kind":"invoke","command":"app_info"})", "bridge message without a call id"},
      {R"({"id":2,"command":"app_info"})", "bridge message without a kind"},
      {R"({"id":2,"kind":"window.hide"})", "unknown bridge message kind window.hide"},
      {R"({"id":2,"kind":"invoke"})", "bridge message without a command name"},
      {R"({"id":2,"kind":"invoke","command":["app_info"]})", "bridge message without a command name"},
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
  auto request = read_bridge_request(
      Json::parse(R"({"id":3,"kind":"invoke","command":"scan_folder","args":{"path":5}})"));
  ASSERT_TRUE(request);
  EXPECT_EQ(request->id, 3u);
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
