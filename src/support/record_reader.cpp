/*
 * Fills records from a stream of JSON events, which come either from the parser in decode_text or
 * from walk_json going through a parsed value. Decoder turns each value event into a Token and
 * hands it to the frame on top of its stack; a frame that meets a nested record or list pushes a
 * frame for it, and that one pops itself at its end event. The record is written in place as
 * events arrive, so after a failure it may be partly filled and must be dropped. A handler that
 * returns false stops the reading, with the reason kept in the decoder.
 */
#include "support/record_reader.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "support/json_reading.h"

namespace daon::record_detail {

namespace {

constexpr std::string_view kExpectUnsigned64 = "an unsigned 64-bit integer";
constexpr std::string_view kExpectUnsigned128 = "an unsigned 128-bit integer";

// A string as an error shows it: quoted and escaped, and cut short (at a character boundary)
// when it is long, so that a hostile file cannot make a huge message.
std::string quoted_excerpt(std::string_view text) {
  constexpr size_t kShown = 64;
  if (text.size() <= kShown) {
    // The replace handler matters because dump would otherwise throw on text that is not valid
    // UTF-8.
    return Json(text).dump(-1, ' ', false, Json::error_handler_t::replace);
  }
  // Steps back while the first byte left out is a continuation byte: if a three-byte character
  // starts at 63, the cut moves from 64 to 63 and the character is dropped whole.
  size_t cut = kShown;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return Json(text.substr(0, cut)).dump(-1, ' ', false, Json::error_handler_t::replace) + "...";
}

// Needed beside `minus`, which number_float does not set: for integers beyond 64 bits the sign
// shows only in the text.
bool is_negative(const Token& token) { return !token.text.empty() && token.text.front() == '-'; }

template <class T>
bool read_number(T& target, const Token& token, Decoder& decoder, std::string_view expected) {
  // Another kind of value is an "invalid type"; an integer outside the range is an "invalid
  // value", reported at the end. The target is left untouched in both cases.
  if (token.kind != Token::Kind::integer) return decoder.wrong_type(token, expected);
  // A 64-bit count takes "-0" as 0, as serde does; a 128-bit stamp takes no minus sign at all.
  if (token.fits_unsigned && !(std::same_as<T, unsigned __int128> && token.minus)) {
    target = token.unsigned_value;
    return true;
  }
  if constexpr (std::same_as<T, unsigned __int128>) {
    // Integers beyond 64 bits arrive with their text.
    if (!token.minus && !is_negative(token)) {
      // 18446744073709551616, one more than 64 bits hold, is read here. A text that parse_u128
      // turns down falls through to the failure.
      if (auto value = parse_u128(token.text)) {
        target = *value;
        return true;
      }
    }
  }
  return decoder.failure(fmt::format("invalid value: {}, expected {}", token.describe(), expected));
}

}  // namespace

std::string Token::describe() const {
  switch (kind) {
    case Kind::null:
      return "null";
    case Kind::boolean:
      return fmt::format("boolean `{}`", flag ? "true" : "false");
    case Kind::integer:
      return fmt::format("integer `{}`", text);
    case Kind::floating:
      return fmt::format("floating point `{}`", text);
    case Kind::string:
      return fmt::format("string {}", quoted_excerpt(text));
    case Kind::object:
      return "map";
    case Kind::array:
      return "sequence";
  }
  return "value";
}

std::string struct_expected(std::string_view name) { return fmt::format("struct {}", name); }

std::string unknown_variant(const Token& token, const std::vector<std::string_view>& texts) {
  // The separator closes one backtick and opens the next, so the texts a and b read as `a`, `b`.
  return fmt::format("unknown variant {}, expected one of `{}`", quoted_excerpt(token.text),
                     fmt::join(texts, "`, `"));
}

bool read_unsigned(uint64_t& target, const Token& token, Decoder& decoder) {
  return read_number(target, token, decoder, kExpectUnsigned64);
}

bool read_unsigned(unsigned __int128& target, const Token& token, Decoder& decoder) {
  return read_number(target, token, decoder, kExpectUnsigned128);
}

bool Frame::key(std::string&, Decoder&) { return true; }

// Serves the root frame, which stays on the stack; frames for objects and lists override it to pop
// themselves.
bool Frame::end(Decoder&) { return true; }

Decoder::Decoder(std::unique_ptr<Frame> root, const char* const* furthest) : furthest_(furthest) {
  frames_.push_back(std::move(root));
}

// Called while the frame below is still inside its value(). The vector may move its pointers, but
// the frames live on the heap and stay where they are.
void Decoder::push(std::unique_ptr<Frame> frame) { frames_.push_back(std::move(frame)); }

void Decoder::pop() {
  // Destroys the frame whose end() is making this call, so that function must not touch its
  // members afterwards.
  frames_.pop_back();
  // Only the root is left, which means the top record has met its closing brace and passed its
  // check for missing fields.
  if (frames_.size() == 1) finished_ = true;
}

bool Decoder::failure(std::string text) {
  error_ = std::move(text);
  // In {"n":-1} the parser has already read the closing brace when it reports the number, so the
  // place is 8 - 1 = 7, just after the digit.
  if (furthest_ != nullptr) error_at_ = *furthest_ - (number_lookahead_ ? 1 : 0);
  return false;
}

bool Decoder::wrong_type(const Token& token, std::string_view expected) {
  return failure(fmt::format("invalid type: {}, expected {}", token.describe(), expected));
}

bool Decoder::null() {
  Token token{Token::Kind::null};
  return value(token);
}

bool Decoder::boolean(bool flag) {
  Token token{Token::Kind::boolean};
  token.flag = flag;
  return value(token);
}

bool Decoder::number_integer(number_integer_t number) {
  // Checked here as well as in value(), to spare building the text of a number that is thrown
  // away.
  if (skipping()) return true;
  Token token{Token::Kind::integer};
  token.text = std::to_string(number);
  token.fits_unsigned = number >= 0;
  token.minus = true;  // the parser calls this for integers written with a minus sign only
  // The zero for a negative number is never used as a value, since fits_unsigned is false then and
  // read_number goes on to fail.
  token.unsigned_value = number >= 0 ? static_cast<uint64_t>(number) : 0;
  return number_value(token);
}

bool Decoder::number_unsigned(number_unsigned_t number) {
  if (skipping()) return true;
  Token token{Token::Kind::integer};
  token.text = std::to_string(number);
  token.fits_unsigned = true;
  token.unsigned_value = number;
  return number_value(token);
}

bool Decoder::number_float(number_float_t, const string_t& text) {
  if (skipping()) return true;
  // Integers beyond 64 bits arrive here too, with their original text.
  Token token{is_integer_text(text) ? Token::Kind::integer : Token::Kind::floating};
  token.text = text;
  return number_value(token);
}

bool Decoder::string(string_t& text) {
  if (skipping()) return true;
  Token token{Token::Kind::string};
  // Takes over the caller's string, which is why walk_json passes a copy.
  token.text = std::move(text);
  return value(token);
}

bool Decoder::binary(binary_t&) {
  Token token{Token::Kind::array};
  // Binary data has no element events, so it is opened and closed at once, like an empty list.
  return value(token) && end();
}

bool Decoder::start_object(std::size_t) {
  Token token{Token::Kind::object};
  return value(token);
}

bool Decoder::start_array(std::size_t) {
  Token token{Token::Kind::array};
  return value(token);
}

bool Decoder::end_object() { return end(); }

bool Decoder::end_array() { return end(); }

bool Decoder::key(string_t& name) {
  // Names inside a skipped value reach no frame, so they are not checked for duplicates.
  if (skipping()) return true;
  return frames_.back()->key(name, *this);
}

bool Decoder::parse_error(std::size_t, const std::string& last_token,
                          const nlohmann::detail::exception& error) {
  // Tells decode_text to take the offset from how far the parser has read, as error_at_ is not set
  // here.
  syntax_failed_ = true;
  error_ = syntax_error_message(error, last_token);
  return false;
}

bool Decoder::value(Token& token) {
  if (skipping()) {
    // Counts open containers so that end() finds the matching close: for an unknown key holding
    // [1,[2]], skip_value sets 1, the inner list makes it 2, and the two ends bring it back to 0.
    if (token.kind == Token::Kind::object || token.kind == Token::Kind::array) ++skip_depth_;
    return true;
  }
  if (finished_) return true;
  return frames_.back()->value(token, *this);
}

// The parser has read one character past a number unless the number ends the text; a number
// always ends in a digit, and what follows it never is one.
bool Decoder::number_value(Token& token) {
  if (furthest_ != nullptr) {
    const char last_read = (*furthest_)[-1];
    number_lookahead_ = last_read < '0' || last_read > '9';
  }
  const bool accepted = value(token);
  // Reset at once, or a later error at something other than a number would be placed one character
  // early.
  number_lookahead_ = false;
  return accepted;
}

bool Decoder::end() {
  if (skipping()) {
    --skip_depth_;
    return true;
  }
  return frames_.back()->end(*this);
}

bool walk_json(const Json& value, Decoder& decoder) {
  switch (value.type()) {
    case Json::value_t::null:
    case Json::value_t::discarded:
      return decoder.null();
    case Json::value_t::boolean:
      return decoder.boolean(value.get<bool>());
    case Json::value_t::number_integer:
      return decoder.number_integer(value.get<int64_t>());
    case Json::value_t::number_unsigned:
      return decoder.number_unsigned(value.get<uint64_t>());
    case Json::value_t::number_float: {
      const std::string text = value.dump();
      // number_float ignores the double and works from the text, so the dump has to go with it.
      return decoder.number_float(value.get<double>(), text);
    }
    case Json::value_t::string: {
      std::string text = value.get<std::string>();
      return decoder.string(text);
    }
    case Json::value_t::object: {
      if (!decoder.start_object(value.size())) return false;
      // The frame may have answered start_object by skipping the value. Its members are then
      // passed over, and end_object alone brings the depth back to zero.
      if (!decoder.skipping()) {
        for (const auto& [name, member] : value.items()) {
          std::string key = name;
          if (!decoder.key(key) || !walk_json(member, decoder)) return false;
        }
      }
      return decoder.end_object();
    }
    case Json::value_t::array:
    case Json::value_t::binary: {
      if (!decoder.start_array(value.size())) return false;
      // Binary values share this case but have no elements to walk.
      if (!decoder.skipping() && value.is_array()) {
        for (const auto& element : value) {
          if (!walk_json(element, decoder)) return false;
        }
      }
      return decoder.end_array();
    }
  }
  return decoder.null();
}

std::optional<TextError> decode_text(std::string_view text, std::unique_ptr<Frame> top,
                                     bool with_positions) {
  const char* furthest = text.data();
  Decoder decoder(std::move(top), with_positions ? &furthest : nullptr);
  if (with_positions) {
    TrackingIterator first(text.data(), &furthest);
    // The end iterator gets no place to report to, so only the reading one moves `furthest`.
    TrackingIterator last(text.data() + text.size(), nullptr);
    Json::sax_parse(first, last, &decoder);
  } else {
    Json::sax_parse(text.begin(), text.end(), &decoder);
  }
  // Both tests are needed: text after a complete record leaves the decoder finished but with a
  // syntax error.
  if (decoder.finished() && decoder.error().empty()) return std::nullopt;

  TextError error;
  error.text = decoder.error().empty() ? "unexpected end of input" : decoder.error();
  if (decoder.syntax_failed()) {
    // Without positions `furthest` never moves from the start, so the offset stays 0.
    error.offset = static_cast<size_t>(furthest - text.data());
  } else if (decoder.error_at() != nullptr) {
    error.offset = static_cast<size_t>(decoder.error_at() - text.data());
  }
  return error;
}

std::string with_position(std::string_view text, const TextError& error) {
  // Meaningful only for an error from decode_text with positions on, and with the same text, since
  // the offset counts from its start.
  const TextPosition position = position_after(text, error.offset);
  return fmt::format("{} at line {} column {}", error.text, position.line, position.column);
}

}  // namespace daon::record_detail
