#include "engine/plan/names.h"

#include <unicode/bytestream.h>
#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <array>
#include <stdexcept>

#include "support/path_text.h"

namespace daon::engine {

namespace {

constexpr std::array<std::string_view, 3> kSystemNames = {".DS_Store", "Thumbs.db", "desktop.ini"};
constexpr std::array<std::string_view, 7> kTemporaryEndings = {
    ".tmp", ".temp", ".crdownload", ".part", ".download", ".swp", ".lock"};
constexpr size_t kLongestEnding = 11;  // ".crdownload"

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool has_temporary_ending(std::string_view lowered) {
  for (std::string_view ending : kTemporaryEndings) {
    if (lowered.ends_with(ending)) return true;
  }
  return false;
}

// The full lower-case mapping works code point by code point (only the final sigma looks at its
// neighbours, and it never yields ASCII), so when the last bytes are ASCII their own lower-case
// form is the tail of the whole name's, and no Unicode work is needed.
bool ascii_tail_has_temporary_ending(std::string_view tail) {
  std::array<char, kLongestEnding> lowered{};
  for (size_t i = 0; i < tail.size(); ++i) lowered[i] = ascii_lower(tail[i]);
  return has_temporary_ending(std::string_view(lowered.data(), tail.size()));
}

// Hangul syllables, jamo and compatibility jamo are their own lower case, and not ASCII.
bool ends_with_hangul(std::string_view text) {
  if (text.size() < 3) return false;
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data() + text.size() - 3);
  if ((bytes[0] & 0xF0) != 0xE0 || (bytes[1] & 0xC0) != 0x80 || (bytes[2] & 0xC0) != 0x80) {
    return false;
  }
  const char32_t c = static_cast<char32_t>(((bytes[0] & 0x0F) << 12) | ((bytes[1] & 0x3F) << 6) |
                                           (bytes[2] & 0x3F));
  return (c >= 0x1100 && c <= 0x11FF) || (c >= 0x3130 && c <= 0x318F) ||
         (c >= 0xAC00 && c <= 0xD7A3);
}

bool lowered_has_temporary_ending(std::string_view name) {
  std::string_view tail = name.substr(name.size() - std::min(name.size(), kLongestEnding));
  if (is_ascii(tail)) return ascii_tail_has_temporary_ending(tail);
  // Behind the ASCII tail, a letter that stays itself and not ASCII: the ending lies in the tail.
  size_t ascii = 0;
  while (ascii < tail.size() && static_cast<unsigned char>(name[name.size() - 1 - ascii]) < 0x80) {
    ++ascii;
  }
  if (ends_with_hangul(name.substr(0, name.size() - ascii))) {
    return ascii_tail_has_temporary_ending(name.substr(name.size() - ascii));
  }
  icu::UnicodeString text = icu::UnicodeString::fromUTF8(
      icu::StringPiece(name.data(), static_cast<int32_t>(name.size())));
  text.toLower(icu::Locale::getRoot());
  std::string lowered;
  text.toUTF8String(lowered);
  return has_temporary_ending(lowered);
}

const icu::Normalizer2& load_nfc() {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* instance = icu::Normalizer2::getNFCInstance(status);
  if (U_FAILURE(status) || instance == nullptr) {
    throw std::runtime_error("ICU NFC data unavailable");
  }
  return *instance;
}

const icu::Normalizer2& nfc() {
  static const icu::Normalizer2& instance = load_nfc();
  return instance;
}

// The NFC form of a valid UTF-8 name that is not ASCII.
std::string compose(std::string_view name) {
  const icu::StringPiece piece(name.data(), static_cast<int32_t>(name.size()));
  UErrorCode status = U_ZERO_ERROR;
  std::string composed;
  composed.reserve(name.size());
  icu::StringByteSink<std::string> sink(&composed, static_cast<int32_t>(name.size()));
  nfc().normalizeUTF8(0, piece, sink, nullptr, status);
  if (U_FAILURE(status)) return std::string(name);
  return composed;
}

struct ExtensionSplit {
  std::string_view base;
  std::string_view suffix;  // "." and the extension, or empty
};

// The extension follows the last dot, unless that dot starts the name.
ExtensionSplit split_extension(std::string_view name) {
  size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {name, {}};
  return {name.substr(0, dot), name.substr(dot)};
}

// A lookup asked as a set is.
struct LookupSet {
  const NameLookup& is_taken;
  bool empty() const { return false; }
  bool contains(std::string_view name) const { return is_taken(name); }
};

template <class Taken>
std::string collision_safe_name(std::string_view name, const Taken& taken) {
  if (taken.empty() || !taken.contains(name)) return std::string(name);
  const auto [base, suffix] = split_extension(name);
  std::string candidate;
  for (uint64_t number = 1;; ++number) {
    candidate.assign(base);
    candidate += '_';
    candidate += std::to_string(number);
    candidate += suffix;
    if (!taken.contains(std::string_view(candidate))) return candidate;
  }
}

template <class Taken>
NameAnalysis rename_plan(std::string_view name, const Taken& taken) {
  NameAnalysis plan;
  if (is_temporary_or_ignored_name(name)) {
    plan.normalized_name = name;
    plan.final_name = name;
    return plan;
  }
  // Composing spans what is composed already as fast as checking it would.
  plan.normalized_name = is_ascii(name) ? std::string(name) : compose(name);
  if (plan.normalized_name == name) {
    plan.final_name = name;
    return plan;
  }
  plan.needs_rename = true;
  plan.final_name = collision_safe_name(plan.normalized_name, taken);
  plan.collision = plan.final_name != plan.normalized_name;
  return plan;
}

}  // namespace

bool is_temporary_or_ignored_name(std::string_view name) {
  for (std::string_view system_name : kSystemNames) {
    if (name == system_name) return true;
  }
  if (name.starts_with("~$") || name.starts_with(".")) return true;
  return lowered_has_temporary_ending(name);
}

bool is_nfc(std::string_view name) {
  if (is_ascii(name)) return true;
  UErrorCode status = U_ZERO_ERROR;
  const bool normalized = nfc().isNormalizedUTF8(
      icu::StringPiece(name.data(), static_cast<int32_t>(name.size())), status);
  return U_SUCCESS(status) && normalized;
}

std::string to_nfc(std::string_view name) {
  if (is_nfc(name)) return std::string(name);
  return compose(name);
}

NameAnalysis create_rename_plan(std::string_view name, const TakenNames& taken) {
  return rename_plan(name, taken);
}

NameAnalysis create_rename_plan_in_listing(std::string_view name, const NameLookup& is_taken) {
  return rename_plan(name, LookupSet{is_taken});
}

std::string build_collision_safe_name(std::string_view name, const TakenNames& taken) {
  return collision_safe_name(name, taken);
}

}  // namespace daon::engine
