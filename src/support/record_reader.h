#pragma once

// Reads records from JSON by their field lists (record.h). The text is read through nlohmann's
// SAX interface: nothing is built but the record, values of unknown keys are skipped without
// recursion (so nesting depth costs nothing), duplicate keys are seen, and an error carries the
// place in the text where it was found. Errors name what is wrong in serde's words:
// "missing field `key`", "duplicate field `key`", "invalid type: string \"x\", expected a
// boolean", "invalid value: integer `-1`, expected an unsigned 64-bit integer". A record names
// itself in them with `static constexpr std::string_view kRecordName` ("struct {name}"), and a
// list of it with `kSequenceText` ("a sequence" when it has none).

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "support/expected.h"
#include "support/json.h"
#include "support/record.h"

namespace daon {

namespace record_detail {

// One JSON value as the reader meets it: its first event.
struct Token {
  enum class Kind { null, boolean, integer, floating, string, object, array };
  explicit Token(Kind of) : kind(of) {}

  Kind kind;
  bool flag = false;
  bool fits_unsigned = false;  // an integer of at most 64 bits, not negative
  bool minus = false;          // written with a minus sign, "-0" too
  uint64_t unsigned_value = 0;
  std::string text;  // integer or floating point text, or the string

  std::string describe() const;
};

class Decoder;

// Where the reader is: the record at the top, an object being filled, or a list.
class Frame {
 public:
  virtual ~Frame() = default;
  virtual bool key(std::string& name, Decoder& decoder);
  // A value inside this frame; containers arrive with their first event.
  virtual bool value(Token& token, Decoder& decoder) = 0;
  // The end of this frame's object or list.
  virtual bool end(Decoder& decoder);
};

class Decoder final : public nlohmann::json_sax<Json> {
 public:
  // `furthest` points at how far the parser has read the text; null when positions are not
  // wanted.
  Decoder(std::unique_ptr<Frame> root, const char* const* furthest);

  bool finished() const { return finished_; }
  const std::string& error() const { return error_; }
  const char* error_at() const { return error_at_; }
  bool syntax_failed() const { return syntax_failed_; }
  bool skipping() const { return skip_depth_ > 0; }

  void push(std::unique_ptr<Frame> frame);
  void pop();
  // The container whose first event is being read is left out.
  void skip_value() { skip_depth_ = 1; }
  bool failure(std::string text);
  bool wrong_type(const Token& token, std::string_view expected);

  bool null() override;
  bool boolean(bool flag) override;
  bool number_integer(number_integer_t number) override;
  bool number_unsigned(number_unsigned_t number) override;
  bool number_float(number_float_t number, const string_t& text) override;
  bool string(string_t& text) override;
  bool binary(binary_t& value) override;
  bool start_object(std::size_t elements) override;
  bool end_object() override;
  bool start_array(std::size_t elements) override;
  bool end_array() override;
  bool key(string_t& name) override;
  bool parse_error(std::size_t position, const std::string& last_token,
                   const nlohmann::detail::exception& error) override;

 private:
  bool value(Token& token);
  bool number_value(Token& token);
  bool end();

  std::vector<std::unique_ptr<Frame>> frames_;
  const char* const* furthest_;
  size_t skip_depth_ = 0;
  bool number_lookahead_ = false;
  bool finished_ = false;
  std::string error_;
  const char* error_at_ = nullptr;
  bool syntax_failed_ = false;
};

template <class T>
std::string_view struct_text() {
  return T::kRecordName;
}

template <class T>
std::string sequence_text() {
  if constexpr (requires { T::kSequenceText; }) {
    return std::string(T::kSequenceText);
  } else {
    return "a sequence";
  }
}

std::string struct_expected(std::string_view name);
std::string unknown_variant(const Token& token, const std::vector<std::string_view>& texts);
bool read_unsigned(uint64_t& target, const Token& token, Decoder& decoder);
bool read_unsigned(unsigned __int128& target, const Token& token, Decoder& decoder);

template <class T>
bool read_value(T& target, Token& token, Decoder& decoder);

template <Record R>
class ObjectFrame final : public Frame {
 public:
  explicit ObjectFrame(R& target) : target_(target) {}

  bool key(std::string& name, Decoder& decoder) override {
    pending_ = kUnknown;
    size_t index = 0;
    visit_fields(target_, [&](const Field& field, auto&) {
      if (field.key == name) pending_ = index;
      ++index;
    });
    if (pending_ == kUnknown) {
      for (const auto& seen : unknown_seen_) {
        if (seen == name) return decoder.failure("duplicate field `" + name + "`");
      }
      unknown_seen_.push_back(name);
      return true;
    }
    const uint64_t bit = uint64_t{1} << pending_;
    if ((seen_ & bit) != 0) return decoder.failure("duplicate field `" + name + "`");
    seen_ |= bit;
    return true;
  }

  bool value(Token& token, Decoder& decoder) override {
    if (pending_ == kUnknown) {
      if (token.kind == Token::Kind::object || token.kind == Token::Kind::array) {
        decoder.skip_value();
      }
      return true;
    }
    bool accepted = true;
    size_t index = 0;
    visit_fields(target_, [&](const Field&, auto& member) {
      if (index++ == pending_) accepted = read_value(member, token, decoder);
    });
    return accepted;
  }

  bool end(Decoder& decoder) override {
    std::string_view missing;
    size_t index = 0;
    visit_fields(target_, [&](const Field& field, auto& member) {
      using Member = std::remove_reference_t<decltype(member)>;
      const bool seen = (seen_ & (uint64_t{1} << index++)) != 0;
      if (!seen && !IsOptional<Member>::value && missing.empty()) missing = field.key;
    });
    if (!missing.empty()) return decoder.failure("missing field `" + std::string(missing) + "`");
    decoder.pop();
    return true;
  }

 private:
  static constexpr size_t kUnknown = 64;
  R& target_;
  size_t pending_ = kUnknown;
  uint64_t seen_ = 0;
  std::vector<std::string> unknown_seen_;
};

template <class T>
class ListFrame final : public Frame {
 public:
  explicit ListFrame(std::vector<T>& target) : target_(target) {}

  bool value(Token& token, Decoder& decoder) override {
    return read_value(target_.emplace_back(), token, decoder);
  }
  bool end(Decoder& decoder) override {
    decoder.pop();
    return true;
  }

 private:
  std::vector<T>& target_;
};

template <Record R>
class TopFrame final : public Frame {
 public:
  explicit TopFrame(R& target) : target_(target) {}
  bool value(Token& token, Decoder& decoder) override {
    return read_value(target_, token, decoder);
  }

 private:
  R& target_;
};

template <class T>
bool read_value(T& target, Token& token, Decoder& decoder) {
  using Kind = Token::Kind;
  if constexpr (std::same_as<T, bool>) {
    if (token.kind != Kind::boolean) return decoder.wrong_type(token, "a boolean");
    target = token.flag;
    return true;
  } else if constexpr (std::same_as<T, std::string>) {
    if (token.kind != Kind::string) return decoder.wrong_type(token, "a string");
    target = std::move(token.text);
    return true;
  } else if constexpr (TextEnum<T>) {
    if (token.kind != Kind::string) return decoder.wrong_type(token, "a string");
    auto value = enum_from_text<T>(token.text);
    if (!value) {
      const auto texts = enum_texts(T{});
      return decoder.failure(
          unknown_variant(token, std::vector<std::string_view>(texts.begin(), texts.end())));
    }
    target = *value;
    return true;
  } else if constexpr (std::same_as<T, uint64_t> || std::same_as<T, unsigned __int128>) {
    return read_unsigned(target, token, decoder);
  } else if constexpr (IsOptional<T>::value) {
    if (token.kind == Kind::null) {
      target.reset();
      return true;
    }
    return read_value(target.emplace(), token, decoder);
  } else if constexpr (IsVector<T>::value) {
    if (token.kind != Kind::array) {
      return decoder.wrong_type(token, sequence_text<typename T::value_type>());
    }
    decoder.push(std::make_unique<ListFrame<typename T::value_type>>(target));
    return true;
  } else {
    static_assert(Record<T>, "a member type the record reader does not know");
    if (token.kind != Kind::object)
      return decoder.wrong_type(token, struct_expected(T::kRecordName));
    decoder.push(std::make_unique<ObjectFrame<T>>(target));
    return true;
  }
}

// Feeds a parsed value to a decoder as the parser would; values the decoder skips are never
// entered.
bool walk_json(const Json& value, Decoder& decoder);

// The outcome of reading text: empty when the record was read, else the error and its offset.
struct TextError {
  std::string text;
  size_t offset = 0;
};
std::optional<TextError> decode_text(std::string_view text, std::unique_ptr<Frame> top,
                                     bool with_positions);
std::string with_position(std::string_view text, const TextError& error);

}  // namespace record_detail

// Reads a record from JSON text; an error ends with where it was found: "… at line 1 column 26".
template <Record R>
Result<R> record_from_json_text(std::string_view text) {
  R record{};
  auto error =
      record_detail::decode_text(text, std::make_unique<record_detail::TopFrame<R>>(record), true);
  if (!error) return record;
  return fail(record_detail::with_position(text, *error));
}

// The same for text where a reading that fails is only passed over (the activity log's lines):
// no position is worked out.
template <Record R>
std::optional<R> record_from_json_text_or_nothing(std::string_view text) {
  R record{};
  auto error =
      record_detail::decode_text(text, std::make_unique<record_detail::TopFrame<R>>(record), false);
  if (error) return std::nullopt;
  return record;
}

// Reads a record from a parsed value by the same rules; errors carry no position.
template <Record R>
Result<R> record_from_json(const Json& value) {
  R record{};
  record_detail::Decoder decoder(std::make_unique<record_detail::TopFrame<R>>(record), nullptr);
  if (record_detail::walk_json(value, decoder) && decoder.finished()) return record;
  return fail(decoder.error());
}

}  // namespace daon
