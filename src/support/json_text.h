#pragma once

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "support/json.h"

namespace daon {

// Text that is written as it is between quotes: valid UTF-8 with no quote, backslash or control
// character (C0 or C1) and no bidirectional embedding, override or isolate (U+202A..U+202E,
// U+2066..U+2069), which are all escaped (\u0085, \u202e).
bool needs_no_escaping(std::string_view text);
// The same for text already known to be valid UTF-8.
bool utf8_needs_no_escaping(std::string_view utf8);

// Writes compact JSON text in pieces, byte for byte what `Json::dump(-1, ' ', false,
// Json::error_handler_t::replace)` gives for the same value (invalid UTF-8 becomes U+FFFD) but for
// the C1 controls and bidirectional controls, escaped as \uXXXX, so that a large answer never has
// to exist as one string.
class JsonTextWriter {
 public:
  // Text goes to `out` in large blocks; the caller flushes `out` itself.
  explicit JsonTextWriter(std::FILE* out);
  // Text is appended to `out` (tests, small answers).
  explicit JsonTextWriter(std::string& out);
  JsonTextWriter(const JsonTextWriter&) = delete;
  JsonTextWriter& operator=(const JsonTextWriter&) = delete;
  ~JsonTextWriter();

  // Text that is already JSON: punctuation, keys written by hand.
  void raw(std::string_view text) {
    // Most pieces fit the block being filled; inline, the constant ones are copied in place.
    if (text.size() <= static_cast<size_t>(block_end_ - next_)) {
      std::memcpy(next_, text.data(), text.size());
      next_ += text.size();
      return;
    }
    append(text);
  }
  void raw(char c) { raw(std::string_view(&c, 1)); }
  // A string value, quoted and escaped.
  void string(std::string_view text);
  // A string value already known to need no escaping, only quoted.
  void plain_string(std::string_view text);
  void boolean(bool value);
  void value(const Json& value);

  // Hands the buffered text to the file; false when writing failed at any point.
  bool flush();

 private:
  // Text that does not fit the block: appended to the string, or the block goes to the file.
  void append(std::string_view text);

  std::FILE* file_ = nullptr;
  std::string* text_ = nullptr;
  // The block being filled for the file; none when writing to a string.
  std::unique_ptr<char[]> block_;
  char* next_ = nullptr;
  char* block_end_ = nullptr;
  bool failed_ = false;
};

// A value as one piece of compact JSON text, written as JsonTextWriter writes it.
std::string json_text(const Json& value);

}  // namespace daon
