#pragma once

#include <string>
#include <vector>

#include "support/expected.h"

namespace daon::shell {

struct WindowConfig {
  std::string label;
  std::string title;
  std::string page;  // the asset the window opens
  int width = 0;
  int height = 0;
  int min_width = 0;
  int min_height = 0;
};

struct UpdateConfig {
  std::vector<std::string> endpoints;  // HTTPS addresses of the release manifest
  std::string public_key;              // minisign public key, base64; empty when the build has none
};

// The system and processor this program was built for, in the update manifest's words.
struct BuildTarget {
  std::string target;  // "linux", "darwin", ...
  std::string arch;    // "x86_64", "aarch64", ...

  // The manifest's platform keys for this build, in the order they are tried.
  std::vector<std::string> platform_keys() const;
};

// The fixed configuration compiled into the program. Built once at start; read-only after.
struct AppConfig {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::string description;
  WindowConfig window;
  UpdateConfig update;
  std::string website;  // the maker's web site, opened by open_website
  BuildTarget build;
};

inline constexpr std::string_view kUpdateEndpointPath = "/daongyeol/latest.json";

// Builds the configuration from the values compiled in; fails when a build setting is unusable
// (an update host or web site that is not HTTPS, a malformed public key).
Result<AppConfig> build_app_config();

// The same from explicit build settings, for checking them.
struct BuildSettings {
  std::string version;
  std::string update_host;
  std::string update_public_key;
  std::string website;
  std::string target;
  std::string arch;
};
BuildSettings compiled_build_settings();
Result<AppConfig> make_app_config(const BuildSettings& settings);

}  // namespace daon::shell
