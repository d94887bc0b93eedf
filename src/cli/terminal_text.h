#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace daon::cli {

// A name or path as one line of a terminal: bytes that are not UTF-8 become U+FFFD and control
// characters are written as escapes (\n, \t, \x01), so a hostile name cannot break the layout.
std::string printable(std::string_view text);

// The columns a printable text takes: wide East Asian letters count two, combining marks and
// the medial and final jamo of decomposed Hangul none.
size_t display_width(std::string_view text);

// The longest start of a printable text that fits `columns`, with "…" when cut.
std::string fit_width(std::string_view text, size_t columns);

// `path` relative to `base` when it lies below it, else `path` itself.
std::string_view relative_to(std::string_view path, std::string_view base);

}  // namespace daon::cli
