/*
 * Measures and cuts text by terminal columns instead of bytes, and shortens paths for display.
 * fit_width and display_width share code_point_width, so they agree on what fits.
 */
#include "cli/terminal_text.h"

#include <fmt/format.h>
#include <unicode/uchar.h>

#include "support/code_points.h"

namespace daon::cli {

namespace {

size_t code_point_width(UChar32 c) {
  const auto category = static_cast<UCharCategory>(u_charType(c));
  if (category == U_NON_SPACING_MARK || category == U_ENCLOSING_MARK || category == U_FORMAT_CHAR) {
    return 0;
  }
  // A decomposed syllable takes its two columns from the leading jamo alone, the same as its
  // composed form.
  const auto jamo = u_getIntPropertyValue(c, UCHAR_HANGUL_SYLLABLE_TYPE);
  if (jamo == U_HST_VOWEL_JAMO || jamo == U_HST_TRAILING_JAMO) return 0;
  const auto width = u_getIntPropertyValue(c, UCHAR_EAST_ASIAN_WIDTH);
  return width == U_EA_WIDE || width == U_EA_FULLWIDTH ? 2 : 1;
}

}  // namespace

size_t display_width(std::string_view text) {
  size_t width = 0;
  for_each_code_point(text, [&](UChar32 c, std::string_view) {
    width += c < 0 ? 1 : code_point_width(c);
    return true;
  });
  return width;
}

std::string fit_width(std::string_view text, size_t columns) {
  if (display_width(text) <= columns) return std::string(text);
  if (columns == 0) return {};
  std::string fitted;
  size_t used = 0;
  for_each_code_point(text, [&](UChar32 c, std::string_view bytes) {
    const size_t width = c < 0 ? 1 : code_point_width(c);
    // One column is kept for the "…". Three wide letters in 4 columns: the first uses 2, the
    // second would make 4 of the 3 left, so the result is one letter and "…", 3 columns wide.
    if (used + width > columns - 1) return false;
    used += width;
    fitted += bytes;
    return true;
  });
  return fitted + "…";
}

std::string_view relative_to(std::string_view path, std::string_view base) {
  while (base.size() > 1 && base.back() == '/') base.remove_suffix(1);
  // The slash must follow the base, so "/a/bc" is not taken to lie below "/a/b".
  if (path.size() > base.size() + 1 && path.starts_with(base) && path[base.size()] == '/') {
    return path.substr(base.size() + 1);
  }
  // The root already ends in its slash, so the test above fails for "/home".
  if (base == "/" && path.size() > 1 && path.front() == '/') return path.substr(1);
  return path;
}

}  // namespace daon::cli
