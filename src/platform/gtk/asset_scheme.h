#pragma once

#include <webkit2/webkit2.h>

#include <string>
#include <string_view>

namespace daon::gtk {

// The page's own origin: the four compiled-in assets under daongyeol://app/.
inline constexpr std::string_view kAssetScheme = "daongyeol";
inline constexpr std::string_view kAppOrigin = "daongyeol://app";

std::string page_url(std::string_view asset_path = "/index.html");

// Whether a navigation may go to `uri`: only pages of the application's own origin.
bool is_app_uri(std::string_view uri);

// Registers the scheme on the context: served from the compiled-in assets and nothing else,
// treated as a secure, local origin that may fetch from itself.
void register_asset_scheme(WebKitWebContext* context);

}  // namespace daon::gtk
