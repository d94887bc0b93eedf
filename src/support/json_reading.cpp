/*
 * Stateless helpers for code that reads JSON and must explain what it refuses: they place an
 * offset in the text, shorten the parser's message, convert integers of up to 128 bits and name a
 * value's type. They work apart from each other, except that json_type_with_article builds on
 * json_type_name. format_u128 gives back the digits parse_u128 took, without leading zeros.
 */
#include "support/json_reading.h"

#include <algorithm>

#include "support/path_text.h"

namespace daon {

TextPosition position_after(std::string_view text, size_t offset) {
  offset = std::min(offset, text.size());
  std::string_view read = text.substr(0, offset);
  TextPosition position;
  position.line = 1 + static_cast<size_t>(std::count(read.begin(), read.end(), '\n'));
  size_t last_feed = read.rfind('\n');
  position.column = last_feed == std::string_view::npos ? offset : offset - last_feed - 1;
  return position;
}

std::string syntax_error_message(const nlohmann::detail::exception& error,
                                 std::string_view last_token) {
  std::string_view message = error.what();
  // "[json.exception.parse_error.101] parse error at line 1, column 2: syntax error ..."
  if (!message.empty() && message.front() == '[') {
    size_t close = message.find("] ");
    if (close != std::string_view::npos) message.remove_prefix(close + 2);
  }
  // The first ": " ends the position, so the example above becomes "syntax error ..."; a message
  // without these prefixes stays whole.
  if (message.starts_with("parse error")) {
    size_t colon = message.find(": ");
    if (colon != std::string_view::npos) message.remove_prefix(colon + 2);
  }
  std::string text(message);
  // The echo is cut only where it matches last_token exactly, quotes included.
  const std::string echo = "; last read: '" + std::string(last_token) + "'";
  if (size_t at = text.find(echo); at != std::string::npos) text.erase(at, echo.size());
  return display_path(text);
}

std::optional<unsigned __int128> parse_u128(std::string_view digits) {
  if (digits.empty()) return std::nullopt;
  constexpr auto kMax = ~static_cast<unsigned __int128>(0);
  unsigned __int128 value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<unsigned>(c - '0');
    // Tested before multiplying, since unsigned overflow would wrap unnoticed. The maximum ends in
    // 5: after its first 38 digits another 5 still fits, but a 6 is refused.
    if (value > (kMax - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

std::string format_u128(unsigned __int128 value) {
  std::string text;
  // Digits come out lowest first, 120 as "021", hence the reversal; the body runs once even for 0,
  // which gives "0" rather than empty text.
  do {
    text.push_back(static_cast<char>('0' + static_cast<int>(value % 10)));
    value /= 10;
  } while (value != 0);
  std::reverse(text.begin(), text.end());
  return text;
}

std::string_view json_type_name(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return "boolean";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
      return "integer";
    case Json::value_t::number_float:
      return "number";
    case Json::value_t::string:
      return "string";
    case Json::value_t::array:
      return "array";
    case Json::value_t::object:
      return "object";
    default:
      return "value";
  }
}

std::string json_type_with_article(const Json& value) {
  const std::string_view name = json_type_name(value);
  if (value.is_null()) return std::string(name);
  const bool vowel = name.front() == 'a' || name.front() == 'i' || name.front() == 'o';
  return std::string(vowel ? "an " : "a ") + std::string(name);
}

bool is_integer_text(std::string_view text) {
  if (!text.empty() && text.front() == '-') text.remove_prefix(1);
  // Checked after the minus is gone, so that a lone "-" is refused: all_of is true for an empty
  // range.
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace daon
