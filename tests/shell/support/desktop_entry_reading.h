#pragma once

#include <string>
#include <vector>

namespace daon::test {

// What a launcher does with Exec=: undo the string escapes, then the quoting, then "%%".
std::vector<std::string> launcher_argv(const std::string& entry_text);

// The value of `key` in the entry's "Desktop Entry" group as a launcher reads it; empty when
// absent.
std::string desktop_entry_value(const std::string& entry_text, const std::string& key);

}  // namespace daon::test
