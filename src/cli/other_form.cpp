/*
 * Walks an absolute path from the root, one name at a time, and replaces a name that is missing on
 * disk by its composed or decomposed form if that exists. The part already walked is known to
 * exist and serves as the parent for the next lookup, so several names in one path can be
 * replaced.
 */
#include "cli/other_form.h"

#include <unicode/bytestream.h>
#include <unicode/normalizer2.h>
#include <unicode/stringpiece.h>

#include <string_view>
#include <vector>

#include "support/fs.h"
#include "support/path_text.h"

namespace daon::cli {

namespace {

// The name in one normalization form; the name itself when ICU cannot tell.
std::string in_form(std::string_view name, bool composed) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* form = composed ? icu::Normalizer2::getNFCInstance(status)
                                          : icu::Normalizer2::getNFDInstance(status);
  if (U_FAILURE(status) || form == nullptr) return std::string(name);
  std::string converted;
  // The size is only a first guess at the capacity; the string grows if the decomposed name is
  // longer.
  icu::StringByteSink<std::string> sink(&converted, static_cast<int32_t>(name.size()));
  form->normalizeUTF8(0, icu::StringPiece(name.data(), static_cast<int32_t>(name.size())), sink,
                      nullptr, status);
  if (U_FAILURE(status)) return std::string(name);
  return converted;
}

// A failure of any kind counts as absent, not only a missing entry.
bool entry_exists(const std::string& path) {
  return fs::stat_path(path, fs::Links::no_follow).has_value();
}

}  // namespace

std::optional<std::string> path_in_other_form(const std::string& path) {
  if (path.empty() || path.front() != '/') return std::nullopt;
  std::string found;
  bool changed = false;
  size_t start = 1;
  // `start` is one past the last slash, so with "/a/b" it takes the values 1, 3 and 5, and 5 ends
  // the loop.
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    const std::string_view name = std::string_view(path).substr(start, end - start);
    start = end + 1;
    if (name.empty()) continue;
    std::string candidate = found + "/" + std::string(name);
    if (entry_exists(candidate)) {
      found = std::move(candidate);
      continue;
    }
    // An ASCII name is the same in both forms, so there is nothing else to try.
    if (is_ascii(name) || !is_valid_utf8(name)) return std::nullopt;
    std::vector<std::string> others;
    for (bool composed : {true, false}) {
      std::string other = found + "/" + in_form(name, composed);
      // Skips a form equal to the typed name, already known to be missing, and a second form equal
      // to the first, which would look like two matches.
      if (other == candidate || (!others.empty() && others.back() == other)) continue;
      if (entry_exists(other)) others.push_back(std::move(other));
    }
    // None means the path is really missing; two would leave it open which one was meant.
    if (others.size() != 1) return std::nullopt;
    found = std::move(others.front());
    changed = true;
  }
  if (!changed) return std::nullopt;
  return found;
}

}  // namespace daon::cli
