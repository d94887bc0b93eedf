#pragma once

#include "shell/app_config.h"
#include "support/expected.h"
#include "updater/updater.h"

namespace daon::shell {

// The update facility's settings from the fixed configuration. A build without an update public
// key cannot verify a release, so it has no update facility: that is the error then.
Result<updater::UpdaterConfig> updater_config(const AppConfig& config);

inline constexpr std::string_view kNoUpdateKeyText =
    "updates are not available in this build: it was built without an update public key";

}  // namespace daon::shell
