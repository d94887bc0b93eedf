#include "support/json_text.h"

#include "support/path_text.h"

namespace daon {

namespace {

constexpr size_t kBlockSize = size_t{64} * 1024;

}  // namespace

bool utf8_needs_no_escaping(std::string_view utf8) {
  for (unsigned char c : utf8) {
    if (c < 0x20 || c == '"' || c == '\\') return false;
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
  raw(Json(std::string(text)).dump(-1, ' ', false, Json::error_handler_t::replace));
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

bool JsonTextWriter::flush() {
  if (file_ == nullptr) return !failed_;
  const auto size = static_cast<size_t>(next_ - block_.get());
  if (size > 0 && std::fwrite(block_.get(), 1, size, file_) != size) failed_ = true;
  next_ = block_.get();
  return !failed_;
}

}  // namespace daon
