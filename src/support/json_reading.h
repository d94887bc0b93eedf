#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>

#include "support/json.h"

namespace daon {

// Reads text for nlohmann's SAX parser while recording how far the parser has read, so that a
// reader can tell where in the text a callback happens.
class TrackingIterator {
 public:
  using iterator_category = std::forward_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  TrackingIterator() = default;
  TrackingIterator(const char* at, const char** furthest) : at_(at), furthest_(furthest) {}

  reference operator*() const { return *at_; }
  TrackingIterator& operator++() {
    ++at_;
    if (furthest_ != nullptr && at_ > *furthest_) *furthest_ = at_;
    return *this;
  }
  TrackingIterator operator++(int) {
    TrackingIterator before = *this;
    ++*this;
    return before;
  }
  bool operator==(const TrackingIterator& other) const { return at_ == other.at_; }

 private:
  const char* at_ = nullptr;
  const char** furthest_ = nullptr;
};

// Line and column as people count them: lines from 1, the column the number of bytes read on
// the line (0 right after a line feed).
struct TextPosition {
  size_t line = 1;
  size_t column = 0;
};
TextPosition position_after(std::string_view text, size_t offset);

// The reader's own description of a syntax error, without nlohmann's prefixes, position and echo
// of the last token read (which can be most of the text). Bytes that are not valid UTF-8 are
// shown as U+FFFD.
std::string syntax_error_message(const nlohmann::detail::exception& error,
                                 std::string_view last_token);

// A JSON number's text when it is a plain non-negative integer of at most 128 bits.
std::optional<unsigned __int128> parse_u128(std::string_view digits);
std::string format_u128(unsigned __int128 value);

// The type of a value as error texts name it: "null", "boolean", "integer", "number",
// "string", "array", "object"; with its article ("an integer") for texts that want one.
std::string_view json_type_name(const Json& value);
std::string json_type_with_article(const Json& value);

// True when the text is a JSON integer (an optional minus and digits only).
bool is_integer_text(std::string_view text);

}  // namespace daon
