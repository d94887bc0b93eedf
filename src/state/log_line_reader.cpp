// Reads one activity log line through nlohmann's SAX interface: the entry is filled as the
// parser goes, values of unknown keys are skipped without building or recursing, a key given
// twice or a value of the wrong type rejects the line, and `timestampMs` keeps all 128 bits.

#include <set>
#include <string_view>

#include "state/activity_log.h"
#include "state/json_reading.h"

namespace daon::state {

namespace {

// What the latest key of the entry stands for. `unknown` lets a value of any type through without
// storing it.
enum class Field {
  timestamp_ms,
  status,
  kind,
  original_path,
  final_path,
  original_name,
  final_name,
  collision,
  reason,
  unknown,
};

struct FieldName {
  Field field;
  std::string_view key;
  bool required;
};

// The two fields that are not required are also the only known ones that accept null.
constexpr FieldName kFields[] = {
    {Field::timestamp_ms, "timestampMs", true},
    {Field::status, "status", true},
    {Field::kind, "kind", true},
    {Field::original_path, "originalPath", true},
    {Field::final_path, "finalPath", false},
    {Field::original_name, "originalName", true},
    {Field::final_name, "finalName", true},
    {Field::collision, "collision", true},
    {Field::reason, "reason", false},
};

// A callback returns false to stop the parser and reject the line. Value callbacks test in a fixed
// order: inside a skipped value everything passes, outside the entry's object everything fails,
// and otherwise the field named by the last key decides. For `{"x":{"a":[1]},"status":"s"}` the
// depth goes 1, 2, 3 and back to 1, so `status` is read as a field again.
class LogLineDecoder final : public nlohmann::json_sax<Json> {
 public:
  // Parsing alone does not prove an entry: `{}` parses to its end but has none of the required
  // keys. Presence is looked up in the keys seen, since a default value in the entry looks the
  // same as one the line gave.
  bool complete() const {
    if (!finished_) return false;
    for (const auto& field : kFields) {
      if (field.required && !seen_.contains(std::string(field.key))) return false;
    }
    return true;
  }
  LogEntry& entry() { return entry_; }

  bool null() override {
    if (skipping()) return true;
    if (!in_entry()) return false;
    switch (pending_) {
      case Field::final_path:
        entry_.result.final_path.reset();
        return true;
      case Field::reason:
        entry_.result.reason.reset();
        return true;
      case Field::unknown:
        return true;
      default:
        return false;
    }
  }
  bool boolean(bool flag) override {
    if (skipping()) return true;
    if (!in_entry()) return false;
    if (pending_ == Field::collision) entry_.result.collision = flag;
    return pending_ == Field::collision || pending_ == Field::unknown;
  }
  bool number_integer(number_integer_t) override {
    // Only negative numbers arrive here, and "-0", which is no unsigned integer either.
    return skipping() || (in_entry() && pending_ == Field::unknown);
  }
  // Takes a timestamp that fits in 64 bits; a larger one comes through number_float.
  bool number_unsigned(number_unsigned_t number) override {
    if (skipping()) return true;
    if (!in_entry()) return false;
    if (pending_ == Field::timestamp_ms) entry_.timestamp_ms = number;
    return pending_ == Field::timestamp_ms || pending_ == Field::unknown;
  }
  bool number_float(number_float_t, const string_t& text) override {
    if (skipping()) return true;
    if (!in_entry()) return false;
    if (pending_ == Field::unknown) return true;
    if (pending_ != Field::timestamp_ms) return false;
    // Integers beyond 64 bits come here with their text; fractions and exponents are refused.
    auto value = parse_u128(text);
    // The text is parsed instead of the floating-point value, which would lose digits:
    // 18446744073709551616 is kept exactly, while `1.5` rejects the line.
    if (!value) return false;
    entry_.timestamp_ms = *value;
    return true;
  }
  bool string(string_t& text) override {
    if (skipping()) return true;
    if (!in_entry()) return false;
    auto& result = entry_.result;
    switch (pending_) {
      case Field::status:
        result.status = std::move(text);
        return true;
      case Field::kind:
        result.kind = std::move(text);
        return true;
      case Field::original_path:
        result.original_path = std::move(text);
        return true;
      case Field::final_path:
        result.final_path = std::move(text);
        return true;
      case Field::original_name:
        result.original_name = std::move(text);
        return true;
      case Field::final_name:
        result.final_name = std::move(text);
        return true;
      case Field::reason:
        result.reason = std::move(text);
        return true;
      case Field::unknown:
        return true;
      default:
        return false;
    }
  }
  // JSON text has no binary values; the interface still requires the override.
  bool binary(binary_t&) override { return false; }

  bool start_object(std::size_t) override {
    if (skipping() || (in_entry() && pending_ == Field::unknown)) return enter_skipped();
    // Only the outermost object is the entry. An object given as the value of a known key arrives
    // at depth 1 and rejects the line.
    if (depth_ != 0) return false;
    depth_ = 1;
    return true;
  }
  bool start_array(std::size_t) override {
    if (skipping() || (in_entry() && pending_ == Field::unknown)) return enter_skipped();
    return false;
  }
  bool end_object() override { return leave(); }
  bool end_array() override { return leave(); }

  bool key(string_t& name) override {
    if (skipping()) return true;
    // Unknown keys are recorded too, so repeating one also rejects the line. Keys inside a skipped
    // value return earlier and may repeat.
    if (!seen_.insert(name).second) return false;
    // Reset before the lookup, or a key missing from the table would store its value in the field
    // of the key before it.
    pending_ = Field::unknown;
    for (const auto& field : kFields) {
      if (field.key == name) pending_ = field.field;
    }
    return true;
  }

  // Returning false makes the parse report failure instead of throwing, so malformed text simply
  // yields no entry.
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return false;
  }

 private:
  bool skipping() const { return depth_ > 1; }
  bool in_entry() const { return depth_ == 1; }
  bool enter_skipped() {
    ++depth_;
    return true;
  }
  bool leave() {
    // The depth reaches 0 only when the entry's own object closes, because an outermost array is
    // refused before it is counted.
    if (--depth_ == 0) finished_ = true;
    return true;
  }

  size_t depth_ = 0;  // 1 inside the entry's object, more inside a skipped value
  bool finished_ = false;
  Field pending_ = Field::unknown;
  std::set<std::string> seen_;
  LogEntry entry_;
};

}  // namespace

std::optional<LogEntry> parse_log_line(std::string_view line) {
  LogLineDecoder decoder;
  // The parser reads to the end of the line by default, so text left after the closing brace
  // rejects it as well.
  if (!Json::sax_parse(line.begin(), line.end(), &decoder) || !decoder.complete()) {
    return std::nullopt;
  }
  return std::move(decoder.entry());
}

}  // namespace daon::state
