#pragma once

#include <string>
#include <string_view>

namespace daon::test {

// The canonical decomposition of a UTF-8 text (NFD): how names such as "한글" arrive from macOS.
std::string nfd(std::string_view text);
// The canonical composition of a UTF-8 text (NFC).
std::string nfc(std::string_view text);

}  // namespace daon::test
