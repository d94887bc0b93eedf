#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "support/json.h"

namespace daon::gtk {

// Evaluated in the page before it is released: its state (the tab shown, the folder selected)
// as JSON text, or "null" when the page offers none.
inline constexpr std::string_view kPageStateScript =
    "JSON.stringify(typeof window.daongyeolPageState === 'function' ? "
    "window.daongyeolPageState() : null)";

// The script that hands a released page's state to the new page (as window.daongyeolRestore),
// with the progress of a run under way (as "progress"), or "" when there is neither. Only the
// texts "tab" and "folder" of the state are kept, and everything goes in as JSON with every
// non-ASCII character escaped: the state comes from the page, so it never becomes code.
std::string page_restore_script(const std::string& page_state,
                                const std::optional<Json>& run_progress = std::nullopt);

}  // namespace daon::gtk
