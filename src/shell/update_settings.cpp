/*
 * Builds the updater's settings from the fixed configuration plus the path of the running
 * executable. The key is checked first, so no settings are ever returned with an empty one.
 */
#include "shell/update_settings.h"

#include "shell/login_item.h"

namespace daon::shell {

Result<updater::UpdaterConfig> updater_config(const AppConfig& config) {
  if (config.update.public_key.empty()) return fail(std::string(kNoUpdateKeyText));
  updater::UpdaterConfig settings;
  settings.endpoints = config.update.endpoints;
  settings.public_key = config.update.public_key;
  settings.current_version = config.version;
  settings.platform_keys = config.build.platform_keys();
  settings.executable_path = current_executable_path();
  return settings;
}

}  // namespace daon::shell
