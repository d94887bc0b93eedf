#pragma once

#include <unicode/utf8.h>

#include <cstdint>
#include <string_view>

namespace daon {

// Calls `visit(code point, its bytes)` for each code point of `text` in order; the bytes of a
// sequence that is not valid UTF-8 come as one visit with code point -1. Stops when `visit`
// answers false.
template <class Visit>
void for_each_code_point(std::string_view text, Visit visit) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  const auto length = static_cast<int32_t>(text.size());
  int32_t offset = 0;
  while (offset < length) {
    const int32_t start = offset;
    UChar32 c;
    U8_NEXT(bytes, offset, length, c);
    if (!visit(c, text.substr(static_cast<size_t>(start), static_cast<size_t>(offset - start)))) {
      return;
    }
  }
}

}  // namespace daon
