/*
 * Feeds date-time strings to canonical_rfc3339() and compares either the rewritten text or the
 * exact error message. One table pairs accepted input with its canonical spelling, the other pairs
 * refused input with the reason. The rows do not depend on each other, but a failed ASSERT leaves
 * the test, so the rows after it go unchecked.
 */
#include "updater/rfc3339.h"

#include <gtest/gtest.h>

namespace daon::updater {
namespace {

// Accepted text keeps its own offset and is not moved to UTC: +09:00 stays, while +00:00 and
// -00:00 both become Z. Trailing zeros of a fraction go, so .500 turns into .5 and .000 vanishes.
// Second 60 passes in the rows whose UTC time is 23:59: 08:59:60+09:00 less nine hours is 23:59:60
// of the day before.
TEST(Rfc3339Test, WritesTheCanonicalForm) {
  struct Case {
    std::string_view text;
    std::string_view canonical;
  };
  for (const auto& [text, canonical] : std::initializer_list<Case>{
           {"2024-05-01T12:30:00Z", "2024-05-01T12:30:00Z"},
           {"2024-05-01t12:30:00z", "2024-05-01T12:30:00Z"},
           {"2024-05-01T12:30:00+00:00", "2024-05-01T12:30:00Z"},
           {"2024-05-01T12:30:00-00:00", "2024-05-01T12:30:00Z"},
           {"2024-05-01T12:30:00+09:00", "2024-05-01T12:30:00+09:00"},
           {"2024-05-01T12:30:00.500-03:30", "2024-05-01T12:30:00.5-03:30"},
           {"2024-05-01T12:30:00.000Z", "2024-05-01T12:30:00Z"},
           {"2024-02-29T00:00:00Z", "2024-02-29T00:00:00Z"},
           {"2016-12-31T23:59:60Z", "2016-12-31T23:59:60Z"},
           {"2017-01-01T08:59:60+09:00", "2017-01-01T08:59:60+09:00"},
       }) {
    auto result = canonical_rfc3339(text);
    // ASSERT, not EXPECT, because the next check dereferences the result.
    ASSERT_TRUE(result) << text << ": " << result.error();
    EXPECT_EQ(*result, canonical);
  }
}

// Second 60 at 12:30 UTC is refused, unlike the leap seconds accepted above, and February 29 falls
// with the year: 2023 is refused, 2024 passes.
TEST(Rfc3339Test, RefusesWhatIsNotADateAndTime) {
  struct Case {
    std::string_view text;
    std::string_view error;
  };
  for (const auto& [text, error] : std::initializer_list<Case>{
           {"", "the year is missing"},
           {"2024-05-01", "expected 'T' between date and time"},
           {"2024-05-01 12:30:00Z", "expected 'T' between date and time"},
           {"2024-13-01T00:00:00Z", "the month is out of range"},
           {"2023-02-29T00:00:00Z", "the day is out of range"},
           {"2024-04-31T00:00:00Z", "the day is out of range"},
           {"2024-05-01T24:00:00Z", "the hour is out of range"},
           {"2024-05-01T12:60:00Z", "the minute is out of range"},
           {"2024-05-01T12:30:60Z", "the second is out of range"},
           {"2024-05-01T12:30:00", "expected an offset ('Z', '+hh:mm' or '-hh:mm')"},
           {"2024-05-01T12:30:00+0900", "expected ':' in the offset"},
           {"2024-05-01T12:30:00.Z", "the fraction of a second is missing"},
           {"2024-05-01T12:30:00Zjunk", "unexpected text after the date and time"},
           {"May 1, 2024", "the year is not a number"},
       }) {
    auto result = canonical_rfc3339(text);
    ASSERT_FALSE(result) << text;
    EXPECT_EQ(result.error(), error) << text;
  }
}

}  // namespace
}  // namespace daon::updater
