#include "support/json_text.h"

#include "support/path_text.h"

namespace daon {

namespace {

constexpr size_t kBlockSize = size_t{64} * 1024;

}  // namespace

bool needs_no_escaping(std::string_view text) {
  for (unsigned char c : text) {
    if (c < 0x20 || c == '"' || c == '\\') return false;
  }
  return is_valid_utf8(text);
}

JsonTextWriter::JsonTextWriter(std::FILE* out) : file_(out), buffer_(own_buffer_) {
  own_buffer_.reserve(kBlockSize * 2);
}

JsonTextWriter::JsonTextWriter(std::string& out) : buffer_(out) {}

JsonTextWriter::~JsonTextWriter() { flush(); }

void JsonTextWriter::raw(std::string_view text) {
  buffer_ += text;
  if (file_ != nullptr && buffer_.size() >= kBlockSize) flush();
}

void JsonTextWriter::raw(char c) {
  buffer_ += c;
  if (file_ != nullptr && buffer_.size() >= kBlockSize) flush();
}

void JsonTextWriter::string(std::string_view text) {
  if (needs_no_escaping(text)) {
    plain_string(text);
    return;
  }
  raw(Json(std::string(text)).dump(-1, ' ', false, Json::error_handler_t::replace));
}

void JsonTextWriter::plain_string(std::string_view text) {
  buffer_ += '"';
  buffer_ += text;
  buffer_ += '"';
  if (file_ != nullptr && buffer_.size() >= kBlockSize) flush();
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

bool JsonTextWriter::flush() {
  if (file_ == nullptr || buffer_.empty()) return !failed_;
  if (std::fwrite(buffer_.data(), 1, buffer_.size(), file_) != buffer_.size()) failed_ = true;
  buffer_.clear();
  return !failed_;
}

}  // namespace daon
