#include "support/json_text.h"

#include <fmt/format.h>

#include "support/path_text.h"

namespace daon {

namespace {

constexpr size_t kBlockSize = size_t{64} * 1024;

// The length of the character at `p` when it is one that valid JSON may carry as it is but that
// is written as \uXXXX all the same, 0 otherwise: the C1 controls (U+0080..U+009F, in UTF-8
// C2 80..C2 9F) and the bidirectional embeddings and overrides (U+202A..U+202E, E2 80 AA..AE) and
// isolates (U+2066..U+2069, E2 81 A6..A9), which a terminal or an editor showing the output would
// obey, so that a name could reorder or hide what follows it.
size_t quiet_control_length(const unsigned char* p, size_t left) {
  if (p[0] == 0xC2) return left >= 2 && p[1] >= 0x80 && p[1] <= 0x9F ? 2 : 0;
  if (p[0] != 0xE2 || left < 3) return 0;
  if (p[1] == 0x80 && p[2] >= 0xAA && p[2] <= 0xAE) return 3;
  if (p[1] == 0x81 && p[2] >= 0xA6 && p[2] <= 0xA9) return 3;
  return 0;
}

// `dumped` is JSON text whose strings carry such characters raw: they become \uXXXX.
std::string escape_quiet_controls(const std::string& dumped) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(dumped.data());
  std::string out;
  out.reserve(dumped.size() + 16);
  for (size_t i = 0; i < dumped.size();) {
    const size_t length = quiet_control_length(bytes + i, dumped.size() - i);
    if (length == 0) {
      out.push_back(dumped[i++]);
      continue;
    }
    const unsigned code =
        length == 2 ? bytes[i + 1]
                    : ((bytes[i] & 0x0Fu) << 12) | ((bytes[i + 1] & 0x3Fu) << 6) | (bytes[i + 2] & 0x3Fu);
    out += fmt::format("\\u{:04x}", code);
    i += length;
  }
  return out;
}

}  // namespace

bool utf8_needs_no_escaping(std::string_view utf8) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(utf8.data());
  const size_t size = utf8.size();
  for (size_t i = 0; i < size; ++i) {
    const unsigned char c = bytes[i];
    if (c < 0x20 || c == '"' || c == '\\') return false;
    if ((c == 0xC2 || c == 0xE2) && quiet_control_length(bytes + i, size - i) != 0) return false;
  }
  return true;
}

bool needs_no_escaping(std::string_view text) {
  return utf8_needs_no_escaping(text) && is_valid_utf8(text);
}

JsonTextWriter::JsonTextWriter(std::FILE* out)
    : file_(out),
      block_(std::make_unique_for_overwrite<char[]>(kBlockSize)),
      next_(block_.get()),
      block_end_(block_.get() + kBlockSize) {}

JsonTextWriter::JsonTextWriter(std::string& out) : text_(&out) {}

JsonTextWriter::~JsonTextWriter() { flush(); }

void JsonTextWriter::append(std::string_view text) {
  if (text_ != nullptr) {
    *text_ += text;
    return;
  }
  flush();
  if (text.size() <= static_cast<size_t>(block_end_ - next_)) {
    raw(text);
  } else if (std::fwrite(text.data(), 1, text.size(), file_) != text.size()) {
    failed_ = true;
  }
}

void JsonTextWriter::string(std::string_view text) {
  if (needs_no_escaping(text)) {
    plain_string(text);
    return;
  }
  raw(escape_quiet_controls(
      Json(std::string(text)).dump(-1, ' ', false, Json::error_handler_t::replace)));
}

void JsonTextWriter::plain_string(std::string_view text) {
  raw('"');
  raw(text);
  raw('"');
}

void JsonTextWriter::boolean(bool value) { raw(value ? std::string_view("true") : "false"); }

void JsonTextWriter::value(const Json& value) {
  switch (value.type()) {
    case Json::value_t::object: {
      raw('{');
      bool first = true;
      for (const auto& [key, member] : value.items()) {
        if (!first) raw(',');
        first = false;
        string(key);
        raw(':');
        this->value(member);
      }
      raw('}');
      return;
    }
    case Json::value_t::array: {
      raw('[');
      bool first = true;
      for (const auto& element : value) {
        if (!first) raw(',');
        first = false;
        this->value(element);
      }
      raw(']');
      return;
    }
    case Json::value_t::string:
      string(value.get_ref<const std::string&>());
      return;
    case Json::value_t::boolean:
      boolean(value.get<bool>());
      return;
    case Json::value_t::null:
      raw("null");
      return;
    default:
      raw(value.dump(-1, ' ', false, Json::error_handler_t::replace));
      return;
  }
}

std::string json_text(const Json& value) {
  std::string text;
  JsonTextWriter(text).value(value);
  return text;
}

bool JsonTextWriter::flush() {
  if (file_ == nullptr) return !failed_;
  const auto size = static_cast<size_t>(next_ - block_.get());
  if (size > 0 && std::fwrite(block_.get(), 1, size, file_) != size) failed_ = true;
  next_ = block_.get();
  return !failed_;
}

}  // namespace daon
