#pragma once

// A record lists its fields once, in a `visit_fields(record, visit)` function beside it, which
// calls `visit(field, member)` for each field in the order of its JSON form:
//
//   template <RecordRef<WatchFolder> Self, class Visit>
//   void visit_fields(Self& folder, Visit&& visit) {
//     visit({"path", TextForm::path}, folder.path);
//     visit("recursive", folder.recursive);
//   }
//
// The writer here and the reader in record_reader.h are derived from that list. The null rule
// follows the member's type: a std::optional member is written as null when empty, and may be
// null or left out when read; every other member is required and never null. Members may be
// bool, unsigned integers (unsigned __int128 too), std::string, enumerations with texts (below),
// Json, other records and std::vectors of these; the writer also takes types that write
// themselves (below).

#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "support/json.h"
#include "support/json_reading.h"
#include "support/json_text.h"
#include "support/path_text.h"

namespace daon {

// How a text field is written: as it is (bytes that are not UTF-8 become U+FFFD, as in any JSON
// text), or as a path in its display form.
enum class TextForm { as_is, path };

struct Field {
  // Implicit, so that a field list names a plain field by its key alone.
  constexpr Field(const char* json_key, TextForm text_form = TextForm::as_is)  // NOLINT
      : key(json_key), form(text_form) {}

  std::string_view key;
  TextForm form;
};

// `Self` is the record or the const record, so that one field list serves writers and readers.
template <class Self, class R>
concept RecordRef = std::same_as<std::remove_const_t<Self>, R>;

namespace record_detail {
struct IgnoreFields {
  template <class Member>
  void operator()(const Field&, Member&) const {}
};

template <class T, template <class...> class R>
struct IsSpecialization : std::false_type {};
template <template <class...> class R, class... Args>
struct IsSpecialization<R<Args...>, R> : std::true_type {};
}  // namespace record_detail

// The same for a record template: `Self` is one of its records, or a const one.
template <class Self, template <class...> class R>
concept RecordOf = record_detail::IsSpecialization<std::remove_const_t<Self>, R>::value;

template <class T>
concept Record = requires(T& record) {
  visit_fields(record, record_detail::IgnoreFields{});
};

// An enumeration whose values each have one text form, listed in the order of the values by a
// `constexpr std::array<std::string_view, N> enum_texts(E)` beside the enumeration.
template <class E>
concept TextEnum = std::is_enum_v<E> && requires {
  enum_texts(E{});
};

template <TextEnum E>
constexpr std::string_view text_of(E value) {
  return enum_texts(E{})[static_cast<size_t>(value)];
}

template <TextEnum E>
constexpr std::optional<E> enum_from_text(std::string_view text) {
  const auto texts = enum_texts(E{});
  for (size_t index = 0; index < texts.size(); ++index) {
    if (texts[index] == text) return static_cast<E>(index);
  }
  return std::nullopt;
}

// Writes a text as a field of the given form shows it.
inline void write_text_field(JsonTextWriter& out, std::string_view text, TextForm form) {
  if (form == TextForm::path && !is_valid_utf8(text)) {
    out.string(display_path(text));
  } else {
    out.string(text);
  }
}

// A member type that writes its own JSON value through a
// `write_json_member(JsonTextWriter&, const T&, TextForm)` beside it: a faster storage's view of
// a field, written as the field's own type would be.
template <class T>
concept WritesItself = requires(JsonTextWriter& out, const T& value) {
  write_json_member(out, value, TextForm::as_is);
};

namespace record_detail {

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

template <class T>
struct IsVector : std::false_type {};
template <class T>
struct IsVector<std::vector<T>> : std::true_type {};

template <class T>
concept UnsignedNumber = std::same_as<T, unsigned __int128> ||
    (std::unsigned_integral<T> && !std::same_as<T, bool>);

template <class T>
void write_value(JsonTextWriter& out, const T& value, TextForm form);

template <Record R>
void write_fields(JsonTextWriter& out, const R& record) {
  bool first = true;
  visit_fields(record, [&](const Field& field, const auto& member) {
    out.raw(first ? '{' : ',');
    out.raw('"');
    first = false;
    out.raw(field.key);
    out.raw("\":");
    write_value(out, member, field.form);
  });
  out.raw(first ? std::string_view("{}") : std::string_view("}"));
}

template <class T>
void write_value(JsonTextWriter& out, const T& value, TextForm form) {
  if constexpr (std::same_as<T, bool>) {
    out.boolean(value);
  } else if constexpr (WritesItself<T>) {
    write_json_member(out, value, form);
  } else if constexpr (TextEnum<T>) {
    out.string(text_of(value));
  } else if constexpr (std::same_as<T, std::string>) {
    write_text_field(out, value, form);
  } else if constexpr (std::same_as<T, unsigned __int128>) {
    out.raw(format_u128(value));
  } else if constexpr (std::integral<T>) {
    out.raw(std::to_string(value));
  } else if constexpr (std::same_as<T, Json>) {
    out.value(value);
  } else if constexpr (IsOptional<T>::value) {
    if (value) {
      write_value(out, *value, form);
    } else {
      out.raw("null");
    }
  } else if constexpr (IsVector<T>::value) {
    out.raw('[');
    bool first = true;
    for (const auto& element : value) {
      if (!first) out.raw(',');
      first = false;
      write_value(out, element, form);
    }
    out.raw(']');
  } else {
    static_assert(Record<T>, "a member type the record writer does not know");
    write_fields(out, value);
  }
}

// `Value` is const when the record is copied, and not when its texts are taken over.
template <class Value>
Json json_value(Value& value, TextForm form);

template <class R>
Json json_fields(R& record) {
  Json object = Json::object();
  auto& fields = object.get_ref<Json::object_t&>();
  visit_fields(record, [&](const Field& field, auto& member) {
    fields.emplace_back(std::string(field.key), json_value(member, field.form));
  });
  return object;
}

template <class Value>
Json json_value(Value& value, TextForm form) {
  using T = std::remove_const_t<Value>;
  constexpr bool kTakeOver = !std::is_const_v<Value>;
  if constexpr (std::same_as<T, bool>) {
    return Json(value);
  } else if constexpr (TextEnum<T>) {
    return Json(text_of(value));
  } else if constexpr (std::same_as<T, std::string>) {
    if (form == TextForm::path && !is_valid_utf8(value)) return Json(display_path(value));
    if constexpr (kTakeOver) {
      return Json(std::move(value));
    } else {
      return Json(value);
    }
  } else if constexpr (std::same_as<T, unsigned __int128>) {
    // Beyond 64 bits a Json value can only carry the nearest double, as a page's number would.
    constexpr auto kMax64 = std::numeric_limits<uint64_t>::max();
    return value <= kMax64 ? Json(static_cast<uint64_t>(value)) : Json(static_cast<double>(value));
  } else if constexpr (std::integral<T>) {
    return Json(value);
  } else if constexpr (std::same_as<T, Json>) {
    if constexpr (kTakeOver) {
      return std::move(value);
    } else {
      return value;
    }
  } else if constexpr (IsOptional<T>::value) {
    return value ? json_value(*value, form) : Json(nullptr);
  } else if constexpr (IsVector<T>::value) {
    Json array = Json::array();
    auto& elements = array.get_ref<Json::array_t&>();
    elements.reserve(value.size());
    for (auto& element : value) elements.push_back(json_value(element, form));
    return array;
  } else {
    static_assert(Record<T>, "a member type the record writer does not know");
    return json_fields(value);
  }
}

template <class T, class Fn>
void each_text(T& value, Fn& fn) {
  using Plain = std::remove_const_t<T>;
  if constexpr (std::same_as<Plain, std::string>) {
    fn(value);
  } else if constexpr (IsOptional<Plain>::value) {
    if (value) each_text(*value, fn);
  } else if constexpr (IsVector<Plain>::value) {
    for (auto& element : value) each_text(element, fn);
  } else if constexpr (Record<Plain>) {
    visit_fields(value, [&](const Field&, auto& member) { each_text(member, fn); });
  }
}

}  // namespace record_detail

// The record as compact JSON text: every field present, in the order of the list.
template <Record R>
void write_record(JsonTextWriter& out, const R& record) {
  record_detail::write_fields(out, record);
}

template <Record R>
void write_records(JsonTextWriter& out, const std::vector<R>& records) {
  record_detail::write_value(out, records, TextForm::as_is);
}

// The same as a Json value, for callers that hold or change answers as values. Its dump is the
// text `write_record` gives, except for 128-bit numbers beyond 64 bits.
template <Record R>
Json record_json(const R& record) {
  return record_detail::json_fields(record);
}

template <Record R>
Json record_json(const std::vector<R>& records) {
  return record_detail::json_value(records, TextForm::as_is);
}

// The same, taking over the records' texts instead of copying them (large answers); the records
// are left empty.
template <Record R>
Json record_json(std::vector<R>&& records) {
  Json array = record_detail::json_value(records, TextForm::as_is);
  records.clear();
  return array;
}

// Calls `fn` on every text of the record, nested records and lists included.
template <class R, class Fn>
requires Record<std::remove_const_t<R>>
void for_each_text(R& record, Fn&& fn) { record_detail::each_text(record, fn); }

}  // namespace daon
