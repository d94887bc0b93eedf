// Reads an AppSettings record from JSON text or from a parsed value by the settings rules.
// The text is read through nlohmann's SAX interface: nothing is built but the record, values of
// unknown keys are skipped without recursion (so nesting depth costs nothing), duplicate keys are
// seen, and an error carries the place in the text where it was found.

#include <fmt/format.h>

#include <array>
#include <set>
#include <string_view>

#include "state/json_reading.h"
#include "state/settings.h"
#include "support/path_text.h"

namespace daon::state {

namespace {

// Events drive one decoder, a state machine that checks each key and value as it arrives and fills
// an AppSettings. For text, nlohmann's parser sends the events, and a shared pointer shows the
// decoder how far reading has got, so that an error gets a line and column. For a parsed value,
// ValueWalker sends the same events and errors carry no place. A key event stores which field
// comes next and the following value event uses it, so events must come in document order. A
// handler that returns false ends the reading, and the result counts only once the outermost
// object has closed.
enum class Field {
  watch_folders,
  auto_watch_enabled,
  launch_at_login,
  stabilization_wait_ms,
  default_recursive,
  path,
  recursive,
  enabled,
  unknown,
};

struct FieldName {
  Field field;
  std::string_view key;
};

// These keys must stay equal to those visit_fields writes for AppSettings: a key renamed on one
// side only makes a saved file fail with "missing field". The order here decides which missing key
// is reported first.
constexpr std::array<FieldName, 5> kSettingsFields = {{
    {Field::watch_folders, "watchFolders"},
    {Field::auto_watch_enabled, "autoWatchEnabled"},
    {Field::launch_at_login, "launchAtLogin"},
    {Field::stabilization_wait_ms, "stabilizationWaitMs"},
    {Field::default_recursive, "defaultRecursive"},
}};

constexpr std::array<FieldName, 3> kFolderFields = {{
    {Field::path, "path"},
    {Field::recursive, "recursive"},
    {Field::enabled, "enabled"},
}};

constexpr std::string_view kExpectBool = "a boolean";
constexpr std::string_view kExpectString = "a string";
constexpr std::string_view kExpectUnsigned = "an unsigned 64-bit integer";
constexpr std::string_view kExpectSequence = "a sequence of watch folders";
constexpr std::string_view kExpectSettings = "struct AppSettings";
constexpr std::string_view kExpectFolder = "struct WatchFolder";

// A string as an error shows it: quoted and escaped, and cut short (at a character boundary)
// when it is long, so that a hostile file cannot make a huge message.
std::string quoted_excerpt(std::string_view text) {
  constexpr size_t kShown = 64;
  if (text.size() <= kShown) {
    // Without the replace handler, dump throws on a string that is not valid UTF-8, which a parsed
    // value may hold.
    return Json(text).dump(-1, ' ', false, Json::error_handler_t::replace);
  }
  // text[cut] is the first byte left out, and it exists because the text is longer than 64 bytes.
  // With a three-byte character at bytes 63 to 65, byte 64 is a continuation byte, so the cut
  // moves back to 63 and the whole character goes.
  size_t cut = kShown;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return Json(text.substr(0, cut)).dump(-1, ' ', false, Json::error_handler_t::replace) + "...";
}

// One JSON value as the reader meets it: its first event.
struct Value {
  enum class Kind { null, boolean, integer, floating, string, object, array };
  explicit Value(Kind of) : kind(of) {}

  Kind kind;
  bool flag = false;
  // Has meaning only when fits_unsigned is true; otherwise it stays 0.
  uint64_t unsigned_value = 0;
  bool negative = false;
  std::string text;  // integer or floating point text, or the string
  bool fits_unsigned = false;

  std::string describe() const {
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
};

class SettingsDecoder final : public nlohmann::json_sax<Json> {
 public:
  // `furthest` points at how far the parser has read the text; null when decoding a value.
  explicit SettingsDecoder(const char* const* furthest = nullptr) : furthest_(furthest) {}

  bool finished() const { return where_ == Where::done; }
  // Partly filled until finished() is true, so callers check that first.
  const AppSettings& settings() const { return settings_; }
  const std::string& error() const { return error_; }
  const char* error_at() const { return error_at_; }
  bool syntax_failed() const { return syntax_failed_; }

  bool null() override { return value(Value{Value::Kind::null}); }
  bool boolean(bool flag) override {
    Value v{Value::Kind::boolean};
    v.flag = flag;
    return value(v);
  }
  bool number_integer(number_integer_t number) override {
    Value v{Value::Kind::integer};
    v.text = std::to_string(number);
    v.negative = number < 0;
    // A signed number need not be negative: a Json built in code from a plain int has this type,
    // and its 3000 must be accepted as the parser's unsigned 3000 is.
    v.fits_unsigned = number >= 0;
    v.unsigned_value = number >= 0 ? static_cast<uint64_t>(number) : 0;
    return number_value(v);
  }
  bool number_unsigned(number_unsigned_t number) override {
    Value v{Value::Kind::integer};
    v.text = std::to_string(number);
    v.fits_unsigned = true;
    v.unsigned_value = number;
    return number_value(v);
  }
  bool number_float(number_float_t, const string_t& text) override {
    // Integers beyond 64 bits arrive here too, with their original text.
    Value v{is_integer_text(text) ? Value::Kind::integer : Value::Kind::floating};
    // fits_unsigned stays false, so 18446744073709551616 (2^64) is refused as an integer out of
    // range and shown with all its digits, not as a rounded double.
    v.text = text;
    v.negative = !text.empty() && text.front() == '-';
    return number_value(v);
  }
  bool string(string_t& text) override {
    Value v{Value::Kind::string};
    v.text = std::move(text);
    return value(v);
  }
  bool binary(binary_t&) override { return value(Value{Value::Kind::array}); }
  bool start_object(std::size_t) override { return value(Value{Value::Kind::object}); }
  bool start_array(std::size_t) override { return value(Value{Value::Kind::array}); }

  bool key(string_t& name) override {
    // Keys inside an ignored value are neither matched nor checked for duplicates, and must not
    // disturb pending_.
    if (skip_depth_ > 0) return true;
    if (where_ == Where::settings) return known_key(name, kSettingsFields, settings_seen_);
    return known_key(name, kFolderFields, folder_seen_);
  }

  bool end_object() override {
    if (skip_depth_ > 0) return leave_skipped();
    if (where_ == Where::settings) {
      if (!all_present(kSettingsFields, settings_seen_)) return false;
      where_ = Where::done;
      return true;
    }
    // With nothing being skipped, the only other open object is a watch folder. It joins the list
    // only once complete.
    if (!all_present(kFolderFields, folder_seen_)) return false;
    settings_.watch_folders.push_back(folder_);
    where_ = Where::folders;
    return true;
  }

  bool end_array() override {
    if (skip_depth_ > 0) return leave_skipped();
    // The one array that is entered rather than skipped is the folder list, so its end always
    // leads back to the settings object.
    where_ = Where::settings;
    return true;
  }

  bool parse_error(std::size_t, const std::string& last_token,
                   const nlohmann::detail::exception& error) override {
    // error_at_ stays null here; the flag tells settings_from_json_text to take the place from how
    // far the parser read.
    syntax_failed_ = true;
    error_ = syntax_error_message(error, last_token);
    return false;
  }

 private:
  // Where the next event belongs. A full record goes top, settings, folders, then folder and back
  // to folders for each element, settings again, and done.
  enum class Where { top, settings, folders, folder, done };

  template <size_t N>
  bool known_key(const std::string& name, const std::array<FieldName, N>& fields,
                 std::set<std::string>& seen) {
    // The name is recorded before it is looked up, so an unknown key given twice in one object is
    // refused too.
    if (!seen.insert(name).second) return failure(fmt::format("duplicate field `{}`", name));
    pending_ = Field::unknown;
    for (const auto& field : fields) {
      if (field.key == name) pending_ = field.field;
    }
    return true;
  }

  template <size_t N>
  bool all_present(const std::array<FieldName, N>& fields, const std::set<std::string>& seen) {
    // Goes by table order, not text order: an empty object reports `watchFolders`.
    for (const auto& field : fields) {
      if (!seen.contains(std::string(field.key))) {
        return failure(fmt::format("missing field `{}`", field.key));
      }
    }
    return true;
  }

  // For an ignored {"a":[1]} the depth goes 1 at the brace, 2 at the bracket, 1 at its end and 0
  // at the closing brace, where normal reading resumes.
  bool leave_skipped() {
    --skip_depth_;
    return true;
  }

  // The parser has read one character past a number unless the number ends the text; a number
  // always ends in a digit, and what follows it never is one.
  bool number_value(const Value& v) {
    if (furthest_ != nullptr) {
      const char last_read = (*furthest_)[-1];
      // In "3000," the parser has already taken the comma, so an error must point one character
      // back. When 3000 ends the text, the last character read is the digit 0 and nothing is taken
      // back.
      number_lookahead_ = last_read < '0' || last_read > '9';
    }
    bool accepted = value(v);
    // Cleared at once, so that a later error on a key or another kind of value is not shifted.
    number_lookahead_ = false;
    return accepted;
  }

  bool value(const Value& v) {
    // Must come before the state is looked at: where_ and pending_ still describe the object
    // around the ignored value.
    if (skip_depth_ > 0) {
      if (v.kind == Value::Kind::object || v.kind == Value::Kind::array) ++skip_depth_;
      return true;
    }
    switch (where_) {
      case Where::top:
        if (v.kind != Value::Kind::object) return wrong_type(v, kExpectSettings);
        where_ = Where::settings;
        settings_seen_.clear();
        return true;
      case Where::folders:
        if (v.kind != Value::Kind::object) return wrong_type(v, kExpectFolder);
        where_ = Where::folder;
        // Each folder has its own set of keys; without this the second folder's `path` would be a
        // duplicate.
        folder_seen_.clear();
        folder_ = WatchFolder{};
        return true;
      case Where::settings:
      case Where::folder:
        return field_value(v);
      case Where::done:
        return true;
    }
    return true;
  }

  bool field_value(const Value& v) {
    switch (pending_) {
      case Field::watch_folders:
        if (v.kind != Value::Kind::array) return wrong_type(v, kExpectSequence);
        where_ = Where::folders;
        return true;
      case Field::auto_watch_enabled:
        return read_flag(v, settings_.auto_watch_enabled);
      case Field::launch_at_login:
        return read_flag(v, settings_.launch_at_login);
      case Field::default_recursive:
        return read_flag(v, settings_.default_recursive);
      case Field::recursive:
        return read_flag(v, folder_.recursive);
      case Field::enabled:
        return read_flag(v, folder_.enabled);
      case Field::stabilization_wait_ms:
        if (v.kind == Value::Kind::integer && v.fits_unsigned) {
          settings_.stabilization_wait_ms = v.unsigned_value;
          return true;
        }
        // The type is right but the range is not, so -1 gives "invalid value: integer `-1`", while
        // a floating point number falls through to "invalid type".
        if (v.kind == Value::Kind::integer) {
          return failure(
              fmt::format("invalid value: {}, expected {}", v.describe(), kExpectUnsigned));
        }
        return wrong_type(v, kExpectUnsigned);
      case Field::path:
        if (v.kind != Value::Kind::string) return wrong_type(v, kExpectString);
        folder_.path = v.text;
        return true;
      case Field::unknown:
        // Counts the container just opened, so its own end event brings the depth back to 0. A
        // scalar has no end event and is simply dropped.
        if (v.kind == Value::Kind::object || v.kind == Value::Kind::array) skip_depth_ = 1;
        return true;
    }
    return true;
  }

  bool read_flag(const Value& v, bool& target) {
    if (v.kind != Value::Kind::boolean) return wrong_type(v, kExpectBool);
    target = v.flag;
    return true;
  }

  bool wrong_type(const Value& v, std::string_view expected) {
    return failure(fmt::format("invalid type: {}, expected {}", v.describe(), expected));
  }

  bool failure(std::string text) {
    error_ = std::move(text);
    if (furthest_ != nullptr) error_at_ = *furthest_ - (number_lookahead_ ? 1 : 0);
    return false;
  }

  const char* const* furthest_;
  Where where_ = Where::top;
  // Set by known_key and read by the value event after it.
  Field pending_ = Field::unknown;
  // Open containers within an ignored value; 0 when events are being read into the record.
  size_t skip_depth_ = 0;
  bool number_lookahead_ = false;
  AppSettings settings_;
  WatchFolder folder_;
  // Kept apart from folder_seen_ because the settings object stays open while its folders are
  // read, and its later keys are still checked against it.
  std::set<std::string> settings_seen_;
  std::set<std::string> folder_seen_;
  std::string error_;
  const char* error_at_ = nullptr;
  bool syntax_failed_ = false;
};

// Feeds a parsed value to the decoder as the parser would, down to the depth the record has;
// values of unknown keys are never entered.
class ValueWalker {
 public:
  explicit ValueWalker(SettingsDecoder& decoder) : decoder_(decoder) {}

  bool settings(const Json& value) {
    // In its first state the decoder accepts nothing but an object, so this returns false with the
    // error set, such as "invalid type: null, expected struct AppSettings".
    if (!value.is_object()) return scalar_or_open(value);
    if (!decoder_.start_object(value.size())) return false;
    for (const auto& [name, member] : value.items()) {
      // The handler takes a non-const reference, so it gets a copy and the caller's value stays
      // untouched.
      std::string key = name;
      if (!decoder_.key(key)) return false;
      bool accepted = name == "watchFolders" ? folders(member) : scalar_or_open(member);
      if (!accepted) return false;
    }
    return decoder_.end_object();
  }

 private:
  bool folders(const Json& value) {
    if (!value.is_array()) return scalar_or_open(value);
    if (!decoder_.start_array(value.size())) return false;
    for (const auto& element : value) {
      // The decoder refuses whatever is not an object here, so this return ends the walk with its
      // error and never leaves the list half read.
      if (!element.is_object()) return scalar_or_open(element);
      if (!decoder_.start_object(element.size())) return false;
      for (const auto& [name, member] : element.items()) {
        std::string key = name;
        if (!decoder_.key(key) || !scalar_or_open(member)) return false;
      }
      if (!decoder_.end_object()) return false;
    }
    return decoder_.end_array();
  }

  // A value whose content the record never reads: only its first event, closed at once when it
  // is a container (the decoder then skips it).
  bool scalar_or_open(const Json& value) {
    switch (value.type()) {
      case Json::value_t::null:
        return decoder_.null();
      case Json::value_t::boolean:
        return decoder_.boolean(value.get<bool>());
      case Json::value_t::number_integer:
        return decoder_.number_integer(value.get<int64_t>());
      case Json::value_t::number_unsigned:
        return decoder_.number_unsigned(value.get<uint64_t>());
      case Json::value_t::number_float: {
        // A parsed float has no source text, so its dump stands in for the text the parser would
        // pass.
        std::string text = Json(value).dump();
        return decoder_.number_float(value.get<double>(), text);
      }
      case Json::value_t::string: {
        std::string text = value.get<std::string>();
        return decoder_.string(text);
      }
      case Json::value_t::object:
        // The end event is sent only if the start was accepted. After a refusal it would reach the
        // enclosing object's check for missing keys, which could replace the error already set.
        return decoder_.start_object(value.size()) && decoder_.end_object();
      case Json::value_t::array:
      case Json::value_t::binary:
        return decoder_.start_array(value.size()) && decoder_.end_array();
      case Json::value_t::discarded:
        return decoder_.null();
    }
    return decoder_.null();
  }

  SettingsDecoder& decoder_;
};

}  // namespace

Result<AppSettings> settings_from_json_text(std::string_view text) {
  // Shared by the iterator, which moves it, and the decoder, which reads it through its address;
  // it must outlive both.
  const char* furthest = text.data();
  SettingsDecoder decoder(&furthest);
  TrackingIterator first(text.data(), &furthest);
  TrackingIterator last(text.data() + text.size(), nullptr);
  Json::sax_parse(first, last, &decoder);
  // Both checks are needed: text after the closing brace is a syntax error that arrives when the
  // record is already finished.
  if (decoder.finished() && decoder.error().empty()) return decoder.settings();

  size_t offset = 0;
  if (decoder.syntax_failed()) {
    // A syntax error lies where the parser stopped; a record error uses the place saved when it
    // was found, already corrected for a number's extra character.
    offset = static_cast<size_t>(furthest - text.data());
  } else if (decoder.error_at() != nullptr) {
    offset = static_cast<size_t>(decoder.error_at() - text.data());
  }
  std::string message = decoder.error().empty() ? "unexpected end of input" : decoder.error();
  TextPosition position = position_after(text, offset);
  return fail(fmt::format("{} at line {} column {}", message, position.line, position.column));
}

Result<AppSettings> settings_from_json(const Json& value) {
  SettingsDecoder decoder;
  ValueWalker walker(decoder);
  // No text means no position, so the message is returned without a line and column.
  if (walker.settings(value) && decoder.finished()) return decoder.settings();
  return fail(decoder.error());
}

}  // namespace daon::state
