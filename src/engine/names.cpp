/*
 * Plans the rename of a file name to its composed Unicode form (NFC). create_rename_plan first
 * lets temporary and system names through unchanged, then composes the name, and only when that
 * changes it looks for a variant not yet taken. Nothing here touches the file system: the taken
 * names come from the caller.
 */
#include "engine/names.h"

#include <algorithm>
#include <array>
#include <stdexcept>

#include <unicode/bytestream.h>
#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

namespace daon::engine {

namespace {

constexpr std::array<std::string_view, 3> kSystemNames = {".DS_Store", "Thumbs.db", "desktop.ini"};
constexpr std::array<std::string_view, 7> kTemporaryEndings = {
    ".tmp", ".temp", ".crdownload", ".part", ".download", ".swp", ".lock"};
// Must stay the length of the longest entry above: it sets both how much of a name is examined and
// the size of the lower-case buffer.
constexpr size_t kLongestEnding = 11;  // ".crdownload"

bool is_ascii(std::string_view text) {
  for (unsigned char c : text) {
    if (c >= 0x80) return false;
  }
  return true;
}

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
bool lowered_has_temporary_ending(std::string_view name) {
  // The cut may fall inside a multi-byte character; the tail is then not ASCII and the whole name
  // is lowered instead.
  std::string_view tail = name.substr(name.size() - std::min(name.size(), kLongestEnding));
  if (is_ascii(tail)) {
    std::array<char, kLongestEnding> lowered{};
    for (size_t i = 0; i < tail.size(); ++i) lowered[i] = ascii_lower(tail[i]);
    return has_temporary_ending(std::string_view(lowered.data(), tail.size()));
  }
  // A non-ASCII letter can lower to an ASCII one: the Kelvin sign becomes "k", so ".loc" followed
  // by it ends in ".lock".
  icu::UnicodeString text = icu::UnicodeString::fromUTF8(
      icu::StringPiece(name.data(), static_cast<int32_t>(name.size())));
  text.toLower(icu::Locale::getRoot());
  std::string lowered;
  text.toUTF8String(lowered);
  return has_temporary_ending(lowered);
}

// The instance belongs to ICU and must not be deleted.
const icu::Normalizer2& nfc() {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* instance = icu::Normalizer2::getNFCInstance(status);
  if (U_FAILURE(status) || instance == nullptr) {
    throw std::runtime_error("ICU NFC data unavailable");
  }
  return *instance;
}

struct ExtensionSplit {
  std::string_view base;
  std::string_view suffix;  // "." and the extension, or empty
};

// The extension follows the last dot, unless that dot starts the name.
ExtensionSplit split_extension(std::string_view name) {
  // "a.tar.gz" splits into "a.tar" and ".gz"; ".profile" has no suffix.
  size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {name, {}};
  return {name.substr(0, dot), name.substr(dot)};
}

}  // namespace

bool is_temporary_or_ignored_name(std::string_view name) {
  for (std::string_view system_name : kSystemNames) {
    if (name == system_name) return true;
  }
  if (name.starts_with("~$") || name.starts_with(".")) return true;
  return lowered_has_temporary_ending(name);
}

std::string to_nfc(std::string_view name) {
  if (is_ascii(name)) return std::string(name);
  const icu::Normalizer2& normalizer = nfc();
  const icu::StringPiece piece(name.data(), static_cast<int32_t>(name.size()));
  UErrorCode status = U_ZERO_ERROR;
  if (normalizer.isNormalizedUTF8(piece, status) && U_SUCCESS(status)) return std::string(name);
  // ICU calls do nothing when handed a failed status, so an error from the check must be cleared
  // first.
  status = U_ZERO_ERROR;
  std::string composed;
  composed.reserve(name.size());
  icu::StringByteSink<std::string> sink(&composed, static_cast<int32_t>(name.size()));
  normalizer.normalizeUTF8(0, piece, sink, nullptr, status);
  // The unchanged name makes create_rename_plan see nothing to rename.
  if (U_FAILURE(status)) return std::string(name);
  return composed;
}

NameAnalysis create_rename_plan(std::string_view name, const TakenNames& taken) {
  NameAnalysis plan;
  plan.original_name = name;
  if (is_temporary_or_ignored_name(name)) {
    plan.normalized_name = name;
    plan.final_name = name;
    return plan;
  }
  plan.normalized_name = to_nfc(name);
  if (plan.normalized_name == name) {
    plan.final_name = name;
    return plan;
  }
  plan.needs_rename = true;
  plan.final_name = build_collision_safe_name(plan.normalized_name, taken);
  plan.collision = plan.final_name != plan.normalized_name;
  return plan;
}

std::string build_collision_safe_name(std::string_view name, const TakenNames& taken) {
  // The unnumbered name comes first; numbers are tried only once it is taken.
  if (taken.empty() || !taken.contains(name)) return std::string(name);
  const auto [base, suffix] = split_extension(name);
  std::string candidate;
  // The number goes before the suffix: with "a.txt" and "a_1.txt" taken, "a.txt" becomes
  // "a_2.txt". The loop ends because the set is finite.
  for (uint64_t number = 1;; ++number) {
    candidate.assign(base);
    candidate += '_';
    candidate += std::to_string(number);
    candidate += suffix;
    if (!taken.contains(candidate)) return candidate;
  }
}

}  // namespace daon::engine
