/*
 * Checks the helpers that show, validate, join, compare and split paths, and the text made from an
 * errno. Paths are treated as bytes that need not be UTF-8, so display_path and is_valid_utf8 are
 * run on the same inputs and must agree on which ones needed repair. The tests share no state and
 * work on literal or generated strings.
 */
#include "support/path_text.h"

#include <gtest/gtest.h>

#include "support/os_error.h"

namespace daon {
namespace {

TEST(DisplayPath, ReplacesEachInvalidSequence) {
  struct Case {
    std::string raw;
    std::string shown;
  };
  // The number of U+FFFD marks depends on how far a sequence was valid. ED 95 is a good start that
  // was cut off, so both bytes become one mark; A0 may not follow ED, so ED A0 80 becomes three.
  const Case cases[] = {
      {"/plain/ascii", "/plain/ascii"},
      {"/\xED\x95\x9C\xEA\xB8\x80", "/\xED\x95\x9C\xEA\xB8\x80"},        // 한글
      {"/bad\xFFname", "/bad\xEF\xBF\xBDname"},                          // lone 0xFF
      {"/cut\xED\x95", "/cut\xEF\xBF\xBD"},                              // truncated sequence
      {"/sur\xED\xA0\x80", "/sur\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // encoded surrogate
  };
  for (const auto& c : cases) {
    EXPECT_EQ(display_path(c.raw), c.shown) << c.raw;
    EXPECT_EQ(is_valid_utf8(c.raw), c.raw == c.shown) << c.raw;
  }
}

TEST(IsValidUtf8, TellsEveryThreeByteLeadApart) {
  struct Case {
    std::string text;
    bool valid;
  };
  const Case cases[] = {
      {"\xE1\x84\x92\xE1\x85\xA1", true},  // decomposed 하
      {"\xEF\xBF\xBD", true},              // U+FFFD
      {"\xE0\xA0\x80", true},              // U+0800, the first three-byte code point
      {"\xE0\x80\x80", false},             // overlong
      {"\xED\x9F\xBF", true},              // U+D7FF, just below the surrogates
      {"\xED\xBF\xBF", false},             // a surrogate
      {"\xEA\xB0", false},                 // cut short
      {"\xEA\xB0\x41", false},             // a continuation that is not one
      {"\xEA\x41\x80", false},
      {"\xF0\x9F\x98\x80", true},   // four bytes
      {"\xF4\x90\x80\x80", false},  // beyond U+10FFFF
  };
  for (const auto& c : cases) EXPECT_EQ(is_valid_utf8(c.text), c.valid) << c.text;
}

TEST(WordAtATimeChecks, FindABadByteAtEveryPlace) {
  // Texts of every length around the eight-byte words, with one byte out of place at each spot.
  for (size_t size = 0; size <= 19; ++size) {
    const std::string ascii(size, 'a');
    EXPECT_TRUE(is_ascii(ascii)) << size;
    EXPECT_TRUE(is_valid_utf8(ascii)) << size;
    for (size_t at = 0; at < size; ++at) {
      std::string high = ascii;
      high[at] = '\xFF';
      EXPECT_FALSE(is_ascii(high)) << size << " " << at;
      EXPECT_FALSE(is_valid_utf8(high)) << size << " " << at;
    }
    // The character sits at the very end, so some sizes split it between words: at size 9 it takes
    // bytes 6 to 8.
    if (size >= 3) {
      std::string hangul = ascii;
      hangul.replace(size - 3, 3, "\xEA\xB0\x80");  // 가 at the end
      EXPECT_FALSE(is_ascii(hangul)) << size;
      EXPECT_TRUE(is_valid_utf8(hangul)) << size;
    }
  }
}

TEST(JoinPath, AddsOneSeparator) {
  EXPECT_EQ(join_path("/a", "b"), "/a/b");
  EXPECT_EQ(join_path("/a/", "b"), "/a/b");
  EXPECT_EQ(join_path("", "b"), "b");
  // An absolute second path replaces the first instead of being appended.
  EXPECT_EQ(join_path("/a", "/b"), "/b");
}

// The comparison is by text: repeated slashes, inner dots and a trailing slash are ignored, but a
// leading dot counts and ".." is not resolved.
TEST(SamePath, ComparesByComponents) {
  EXPECT_TRUE(same_path("/a/b", "/a//b/"));
  EXPECT_TRUE(same_path("/a/./b", "/a/b/."));
  EXPECT_TRUE(same_path("./a", "./a/"));
  EXPECT_FALSE(same_path("./a", "a"));
  EXPECT_FALSE(same_path("/a/../b", "/b"));
  EXPECT_FALSE(same_path("/A", "/a"));
  EXPECT_EQ(path_key("/a//b/"), path_key("/a/b"));
}

TEST(PathParts, NameAndParent) {
  EXPECT_EQ(file_name("/a/b.txt"), "b.txt");
  EXPECT_EQ(file_name("/a/b/"), "b");
  EXPECT_EQ(file_name("/"), "");
  EXPECT_EQ(file_name("/a/.."), "");
  EXPECT_EQ(parent_path("/a/b"), "/a");
  EXPECT_EQ(parent_path("/a"), "/");
  EXPECT_EQ(parent_path("b"), "");
  // A bare name has a parent although parent_path gives an empty text for it, so emptiness does
  // not mean that there is none.
  EXPECT_TRUE(has_parent("b"));
  EXPECT_FALSE(has_parent("/"));
}

TEST(OsError, DescribesTheErrno) {
  EXPECT_EQ(os_error_text(2), "No such file or directory (os error 2)");
  EXPECT_EQ(os_error_text(13), "Permission denied (os error 13)");
}

}  // namespace
}  // namespace daon
