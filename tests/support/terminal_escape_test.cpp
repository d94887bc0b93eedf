/*
 * Checks that escape_for_terminal makes control characters, direction marks and invalid bytes
 * visible and leaves other text alone.
 */
#include "support/terminal_escape.h"

#include <gtest/gtest.h>

#include <string>

namespace daon {
namespace {

TEST(TerminalEscape, ShowsEveryControlAsAVisibleEscape) {
  struct Case {
    std::string text;
    std::string shown;
  };
  const Case cases[] = {
      {"사진.jpg", "사진.jpg"},
      {"\u1109\u1161\u110c\u1175\u11ab.jpg", "\u1109\u1161\u110c\u1175\u11ab.jpg"},
      {"a\\b", "a\\b"},
      {"\x1b[2J\a줄\n바꿈.txt", "\\x1b[2J\\x07줄\\n바꿈.txt"},
      {"tab\there\rcr", "tab\\there\\rcr"},
      {std::string("nul\0byte", 8), "nul\\x00byte"},
      {"del\x7f", "del\\x7f"},
      {"next\u0085line \u009b31m", "next\\u0085line \\u009b31m"},
      {"invoice\u202egnp.exe", "invoice\\u202egnp.exe"},
      {"\u2066isolated\u2069 \u200f\u061c", "\\u2066isolated\\u2069 \\u200f\\u061c"},
      {"bad\xff\xc3 end", "bad\\xff\\xc3 end"},
      {"\xed\xa0\x80", "\\xed\\xa0\\x80"},
      {"zero\u200bwidth\u00a0space", "zero\u200bwidth\u00a0space"},
  };
  for (const auto& c : cases) EXPECT_EQ(escape_for_terminal(c.text), c.shown) << c.shown;
}

}  // namespace
}  // namespace daon
