#pragma once

#include "shell/login_item.h"
#include "support/expected.h"

namespace daon::shell {

// Whether the login item is on now; "failed to read login item state: {error}" on failure.
Result<bool> launch_at_login_enabled(LoginItem& item);

// Brings the login item to `enabled`; does nothing when it already is.
Status sync_launch_at_login(LoginItem& item, bool enabled);

// Removes the login items that earlier versions left in ~/Library/LaunchAgents under former
// names and identifiers (after asking launchd to forget them). Returns whether at least one was
// removed. The current item, DaonGyeol.plist, is never touched.
Result<bool> cleanup_legacy_autostart_entries();

}  // namespace daon::shell
