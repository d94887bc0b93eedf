#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace daon::state {

// Checks one chunk of a stream for UTF-8. Answers how many bytes at the chunk's end begin a
// sequence that only the following bytes can complete (to be checked again in front of them),
// or nothing when the bytes are not UTF-8.
std::optional<size_t> check_utf8_chunk(std::string_view chunk);

}  // namespace daon::state
