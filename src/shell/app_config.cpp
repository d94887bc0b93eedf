/*
 * Turns the values compiled into the build into the app's configuration, or into an error.
 * build_app_config feeds the compiled values to make_app_config, which checks them before it fills
 * in anything. Because the settings are a parameter there, other values can go through the same
 * checks.
 */
#include "shell/app_config.h"

#include <sodium.h>

#include "shell/build_settings.h"

namespace daon::shell {

std::vector<std::string> BuildTarget::platform_keys() const {
  // With target linux and arch x86_64 this gives linux-x86_64-app, then linux-x86_64: the more
  // specific key comes first.
  return {target + "-" + arch + "-app", target + "-" + arch};
}

BuildSettings compiled_build_settings() {
  return {DAON_BUILD_VERSION, DAON_BUILD_UPDATE_HOST, DAON_BUILD_UPDATE_PUBLIC_KEY,
          DAON_BUILD_WEBSITE, DAON_BUILD_TARGET,      DAON_BUILD_ARCH};
}

namespace {

bool is_https_address(const std::string& address) {
  constexpr std::string_view kScheme = "https://";
  if (address.rfind(kScheme, 0) != 0 || address.size() == kScheme.size()) return false;
  for (char c : address) {
    // Without the cast, bytes above 127 would be negative where char is signed and be refused as
    // control characters; as it is, non-ASCII text passes.
    if (static_cast<unsigned char>(c) <= ' ' || c == '"' || c == '\\') return false;
  }
  return true;
}

bool is_host(const std::string& host) {
  if (host.empty()) return false;
  for (char c : host) {
    // Colon and brackets admit a port or an IPv6 address, as in [::1]:8443. A slash is refused, so
    // the host cannot bring a path into the endpoint built from it.
    bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                   c == '.' || c == '-' || c == ':' || c == '[' || c == ']';
    if (!allowed) return false;
  }
  return true;
}

// A minisign public key file (comment line and key line) in base64: 152 characters.
bool is_public_key(const std::string& key) {
  if (key.size() != 152) return false;
  // Four base64 characters hold three bytes, so 152 of them decode to at most 114.
  unsigned char decoded[114];
  size_t length = 0;
  // With no end pointer given, libsodium fails unless the whole text is consumed.
  return sodium_base642bin(decoded, sizeof decoded, key.data(), key.size(), nullptr, &length,
                           nullptr, sodium_base64_VARIANT_ORIGINAL) == 0;
}

}  // namespace

Result<AppConfig> make_app_config(const BuildSettings& settings) {
  if (!is_host(settings.update_host)) {
    return fail("invalid update host in the build settings: " + settings.update_host);
  }
  // An empty key is accepted; a key that is given must decode.
  if (!settings.update_public_key.empty() && !is_public_key(settings.update_public_key)) {
    return fail("invalid update public key in the build settings");
  }
  if (!is_https_address(settings.website)) {
    return fail("invalid web site address in the build settings: " + settings.website);
  }
  if (settings.version.empty() || settings.target.empty() || settings.arch.empty()) {
    return fail("incomplete build settings");
  }

  AppConfig config;
  config.product_name = "다온결";
  config.version = settings.version;
  config.identifier = "com.daongyeol.desktop";
  config.description = "Safely normalize Korean file and folder names to NFC.";
  config.window = WindowConfig{"main", "다온결", "index.html", 560, 500, 500, 420};
  config.update.endpoints = {"https://" + settings.update_host + std::string(kUpdateEndpointPath)};
  config.update.public_key = settings.update_public_key;
  config.website = settings.website;
  config.build = BuildTarget{settings.target, settings.arch};
  return config;
}

Result<AppConfig> build_app_config() { return make_app_config(compiled_build_settings()); }

}  // namespace daon::shell
