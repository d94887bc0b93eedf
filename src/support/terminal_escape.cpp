#include "support/terminal_escape.h"

#include <fmt/format.h>

#include "support/code_points.h"

namespace daon {

namespace {

bool is_bidi_control(UChar32 c) {
  return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) ||
         (c >= 0x2066 && c <= 0x2069);
}

void append_byte_escape(std::string& out, unsigned char byte) {
  if (byte == '\n') {
    out += "\\n";
  } else if (byte == '\t') {
    out += "\\t";
  } else if (byte == '\r') {
    out += "\\r";
  } else {
    out += fmt::format("\\x{:02x}", byte);
  }
}

}  // namespace

std::string escape_for_terminal(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for_each_code_point(text, [&](UChar32 c, std::string_view bytes) {
    // Bytes that do not decode arrive with a negative code point and are escaped singly, so a lone
    // 0xFF prints as \xff.
    if (c < 0) {
      for (char byte : bytes) append_byte_escape(out, static_cast<unsigned char>(byte));
    } else if (c < 0x20 || c == 0x7F) {
      append_byte_escape(out, static_cast<unsigned char>(c));
    } else if ((c >= 0x80 && c <= 0x9F) || is_bidi_control(c)) {
      out += fmt::format("\\u{:04x}", static_cast<uint32_t>(c));
    } else {
      out += bytes;
    }
    return true;
  });
  return out;
}

}  // namespace daon
