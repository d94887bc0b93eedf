#include "state/utf8_check.h"

#include <unicode/utf8.h>

#include <cstdint>
#include <cstring>

namespace daon::state {

namespace {

constexpr uint64_t kHighBits = 0x8080808080808080ULL;

size_t sequence_length(uint8_t lead) {
  if (lead >= 0xF0) return 4;
  if (lead >= 0xE0) return 3;
  if (lead >= 0xC0) return 2;
  return 1;
}

}  // namespace

std::optional<size_t> check_utf8_chunk(std::string_view chunk) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(chunk.data());
  const size_t size = chunk.size();
  size_t at = 0;
  while (at < size) {
    while (at + 16 <= size) {
      uint64_t first;
      uint64_t second;
      std::memcpy(&first, bytes + at, 8);
      std::memcpy(&second, bytes + at + 8, 8);
      if (((first | second) & kHighBits) != 0) break;
      at += 16;
    }
    while (at < size && bytes[at] < 0x80) ++at;
    if (at == size) break;
    if (at + sequence_length(bytes[at]) > size) return size - at;
    // A sequence is at most four bytes long, so a window keeps ICU's 32-bit offsets small.
    const size_t window = size - at < 4 ? size - at : 4;
    int32_t offset = 0;
    UChar32 c;
    U8_NEXT(bytes + at, offset, static_cast<int32_t>(window), c);
    if (c < 0) return std::nullopt;
    at += static_cast<size_t>(offset);
  }
  return size_t{0};
}

}  // namespace daon::state
