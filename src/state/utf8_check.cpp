#include "state/utf8_check.h"

#include <unicode/utf8.h>

#include <bit>
#include <cstdint>
#include <cstring>

namespace daon::state {

namespace {

constexpr uint64_t kHighBits = 0x8080808080808080ULL;

// How many bytes of a word loaded from memory come before the first one whose bit is set in
// `high` (which has only byte high bits set, at least one).
size_t leading_ascii(uint64_t high) {
  const int bits =
      std::endian::native == std::endian::little ? std::countr_zero(high) : std::countl_zero(high);
  return static_cast<size_t>(bits / 8);
}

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
      if (((first | second) & kHighBits) != 0) {
        // Straight to the first byte with its high bit set.
        const uint64_t high = first & kHighBits;
        at += high != 0 ? leading_ascii(high) : 8 + leading_ascii(second & kHighBits);
        break;
      }
      at += 16;
    }
    while (at < size && bytes[at] < 0x80) ++at;
    if (at == size) break;
    // Most non-ASCII text here is Hangul: three-byte sequences whose lead byte allows every
    // continuation byte (E1..EC, EE..EF) are taken without the general decoder.
    const uint8_t lead = bytes[at];
    if (at + 3 <= size && ((lead >= 0xE1 && lead <= 0xEC) || lead >= 0xEE) && lead <= 0xEF &&
        (bytes[at + 1] & 0xC0) == 0x80 && (bytes[at + 2] & 0xC0) == 0x80) {
      at += 3;
      continue;
    }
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
