#pragma once

#include <string>
#include <string_view>

namespace daon::gtk {

// The name of the script message channel the bridge posts to.
inline constexpr std::string_view kBridgeChannel = "daongyeol";

// The script injected at document start that defines `window.daongyeol`. The update facility is
// part of it only when the build has one.
std::string bridge_script(bool with_updater);

// Statements the native side runs in the page, each with its arguments passed as variables
// (never spliced into the code): answer(id, ok, json), event(name, json), channel(id, json).
inline constexpr std::string_view kAnswerCall = "window.daongyeol.__native.answer(id, ok, json);";
inline constexpr std::string_view kEventCall = "window.daongyeol.__native.event(name, json);";
inline constexpr std::string_view kChannelCall = "window.daongyeol.__native.channel(id, json);";

}  // namespace daon::gtk
