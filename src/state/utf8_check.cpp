#include "state/utf8_check.h"

#include <simdjson.h>

#include <cstdint>

namespace daon::state {

namespace {

size_t sequence_length(uint8_t lead) {
  if (lead >= 0xF0) return 4;
  if (lead >= 0xE0) return 3;
  if (lead >= 0xC0) return 2;
  return 1;
}

// How many bytes at the end of `chunk` begin a sequence longer than what is left of the chunk.
size_t unfinished_tail(std::string_view chunk) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(chunk.data());
  for (size_t back = 1; back <= 3 && back <= chunk.size(); ++back) {
    const uint8_t byte = bytes[chunk.size() - back];
    if ((byte & 0xC0) == 0x80) continue;  // a continuation byte: its lead lies further back
    return byte >= 0xC0 && sequence_length(byte) > back ? back : 0;
  }
  return 0;
}

}  // namespace

std::optional<size_t> check_utf8_chunk(std::string_view chunk) {
  const size_t carried = unfinished_tail(chunk);
  if (!simdjson::validate_utf8(chunk.data(), chunk.size() - carried)) return std::nullopt;
  return carried;
}

}  // namespace daon::state
