#pragma once

#include <cstdio>
#include <string>
#include <string_view>

#include "support/json.h"

namespace daon {

// Text that JSON takes as it is between quotes: valid UTF-8 with no quote, backslash or control
// character.
bool needs_no_escaping(std::string_view text);

// Writes compact JSON text in pieces, byte for byte what `Json::dump(-1, ' ', false,
// Json::error_handler_t::replace)` gives for the same value (invalid UTF-8 becomes U+FFFD), so
// that a large answer never has to exist as one string.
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
  void raw(std::string_view text);
  void raw(char c);
  // A string value, quoted and escaped.
  void string(std::string_view text);
  // A string value already known to need no escaping, only quoted.
  void plain_string(std::string_view text);
  void boolean(bool value);
  void value(const Json& value);

  // Hands the buffered text to the file; false when writing failed at any point.
  bool flush();

 private:
  std::FILE* file_ = nullptr;
  std::string own_buffer_;
  std::string& buffer_;
  bool failed_ = false;
};

}  // namespace daon
