#pragma once

#include <string>
#include <string_view>

#include "support/expected.h"

namespace daon::updater {

// Reads an RFC 3339 date and time ("2024-05-01T12:30:00.5+09:00") and writes it back in its
// canonical form: "T", the fraction without trailing zeros (none when zero), "Z" for a zero
// offset. The error names what is wrong.
Result<std::string> canonical_rfc3339(std::string_view text);

}  // namespace daon::updater
