/*
 * Converts text to composed or decomposed Unicode form with ICU, going from UTF-8 to UTF-16 and
 * back.
 */
#include "common/unicode_forms.h"

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include <stdexcept>

namespace daon::test {

namespace {

std::string normalize(std::string_view text, bool compose) {
  UErrorCode status = U_ZERO_ERROR;
  // ICU owns these shared instances, so they must not be deleted.
  const icu::Normalizer2* normalizer = compose ? icu::Normalizer2::getNFCInstance(status)
                                               : icu::Normalizer2::getNFDInstance(status);
  if (U_FAILURE(status)) throw std::runtime_error("no ICU normalizer");
  icu::UnicodeString result = normalizer->normalize(
      icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size()))),
      status);
  if (U_FAILURE(status)) throw std::runtime_error("normalization failed");
  std::string out;
  result.toUTF8String(out);
  return out;
}

}  // namespace

// "가" (U+AC00, three bytes) becomes U+1100 U+1161 (six bytes) here, and nfc() joins the two again.
std::string nfd(std::string_view text) { return normalize(text, false); }
std::string nfc(std::string_view text) { return normalize(text, true); }

}  // namespace daon::test
