#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace daon::cli {

// The columns an escaped text takes: wide East Asian letters count two, combining marks and
// the medial and final jamo of decomposed Hangul none.
size_t display_width(std::string_view text);

// The longest start of an escaped text that fits `columns`, with "…" when cut.
std::string fit_width(std::string_view text, size_t columns);

// `path` relative to `base` when it lies below it, else `path` itself.
std::string_view relative_to(std::string_view path, std::string_view base);

}  // namespace daon::cli
