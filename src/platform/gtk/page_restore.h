#pragma once

#include <string>
#include <string_view>

namespace daon::gtk {

// Evaluated in the page before it is released: its state (the tab shown, the folder selected)
// as JSON text, or "null" when the page offers none.
inline constexpr std::string_view kPageStateScript =
    "JSON.stringify(typeof window.daongyeolPageState === 'function' ? "
    "window.daongyeolPageState() : null)";

// The script that hands a released page's state to the new page (as window.daongyeolRestore),
// or "" when `page_state` is not a JSON object. Only the texts "tab" and "folder" are kept, and
// they go in as JSON with every non-ASCII character escaped: the state comes from the page, so it
// never becomes code.
std::string page_restore_script(const std::string& page_state);

}  // namespace daon::gtk
