#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace daon::gtk {

// The name of the script message channel the bridge posts to.
inline constexpr std::string_view kBridgeChannel = "daongyeol";

// The script injected at document start that defines `window.daongyeol`. The update facility is
// part of it only when the build has one; its `managedBy` names the package manager of a copy
// the system updates ("" when none installed it), null otherwise.
std::string bridge_script(bool with_updater,
                          const std::optional<std::string>& managed_by = std::nullopt);

// Statements the native side runs in the page, each with its arguments passed as variables
// (never spliced into the code): answer(token, id, ok, json) and event(name, json).
inline constexpr std::string_view kAnswerCall =
    "window.daongyeol.__native.answer(token, id, ok, json);";
inline constexpr std::string_view kEventCall = "window.daongyeol.__native.event(name, json);";

}  // namespace daon::gtk
