/*
 * Checks a date and time from left to right and rebuilds it from the parsed parts. A small cursor
 * class hands out fixed-width numbers and single separator characters, and the public function
 * calls it in the order of the format, returning at the first error. Checks that need several
 * parts, such as the day against its month or second 60 against the offset, run once those parts
 * are known. The written time keeps its own offset and is not converted to UTC.
 */
#include "updater/rfc3339.h"

#include <fmt/format.h>

namespace daon::updater {
namespace {

bool is_leap_year(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int days_in_month(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // `month` must be 1 to 12; the caller's range check on the month ensures that before the table
  // is indexed.
  return month == 2 && is_leap_year(year) ? 29 : kDays[month - 1];
}

class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  // Exactly `width` decimal digits within [low, high].
  Result<int> digits(size_t width, int low, int high, std::string_view component) {
    // The subtraction cannot wrap, because `pos_` never passes the end: it grows only after a
    // length or end check.
    if (text_.size() - pos_ < width) return fail(fmt::format("the {} is missing", component));
    int value = 0;
    for (size_t i = 0; i < width; ++i) {
      char c = text_[pos_ + i];
      if (c < '0' || c > '9') return fail(fmt::format("the {} is not a number", component));
      value = value * 10 + (c - '0');
    }
    if (value < low || value > high) return fail(fmt::format("the {} is out of range", component));
    pos_ += width;
    return value;
  }

  // Accepts one character out of the set `choices`, so "Tt" takes either case; `what` only feeds
  // the error.
  Status literal(std::string_view choices, std::string_view what) {
    if (at_end() || choices.find(text_[pos_]) == std::string_view::npos) {
      return fail(fmt::format("expected {}", what));
    }
    ++pos_;
    return {};
  }

  bool at_end() const { return pos_ >= text_.size(); }
  char peek() const { return at_end() ? '\0' : text_[pos_]; }
  void skip() { ++pos_; }

 private:
  std::string_view text_;
  size_t pos_ = 0;
};

}  // namespace

Result<std::string> canonical_rfc3339(std::string_view text) {
  Reader in(text);
  auto year = in.digits(4, 0, 9999, "year");
  if (!year) return fail(year.error());
  if (auto s = in.literal("-", "'-' after the year"); !s) return fail(s.error());
  auto month = in.digits(2, 1, 12, "month");
  if (!month) return fail(month.error());
  if (auto s = in.literal("-", "'-' after the month"); !s) return fail(s.error());
  auto day = in.digits(2, 1, 31, "day");
  if (!day) return fail(day.error());
  // The range check above lets up to 31 pass; 2023-02-29 fails here while 2024-02-29 passes.
  if (*day > days_in_month(*year, *month)) return fail("the day is out of range");
  if (auto s = in.literal("Tt", "'T' between date and time"); !s) return fail(s.error());
  auto hour = in.digits(2, 0, 23, "hour");
  if (!hour) return fail(hour.error());
  if (auto s = in.literal(":", "':' after the hour"); !s) return fail(s.error());
  auto minute = in.digits(2, 0, 59, "minute");
  if (!minute) return fail(minute.error());
  if (auto s = in.literal(":", "':' after the minute"); !s) return fail(s.error());
  auto second = in.digits(2, 0, 60, "second");
  if (!second) return fail(second.error());

  std::string fraction;
  if (in.peek() == '.') {
    in.skip();
    while (in.peek() >= '0' && in.peek() <= '9') {
      fraction += in.peek();
      in.skip();
    }
    if (fraction.empty()) return fail("the fraction of a second is missing");
    // "500" keeps its first character; for "000" the search gives npos, and npos + 1 is 0, so the
    // whole fraction goes.
    fraction.erase(fraction.find_last_not_of('0') + 1);
  }

  int offset_minutes = 0;
  std::string offset = "Z";
  if (in.peek() == 'Z' || in.peek() == 'z') {
    in.skip();
  } else {
    char sign = in.peek();
    if (auto s = in.literal("+-", "an offset ('Z', '+hh:mm' or '-hh:mm')"); !s) {
      return fail(s.error());
    }
    auto offset_hour = in.digits(2, 0, 23, "offset hour");
    if (!offset_hour) return fail(offset_hour.error());
    if (auto s = in.literal(":", "':' in the offset"); !s) return fail(s.error());
    auto offset_minute = in.digits(2, 0, 59, "offset minute");
    if (!offset_minute) return fail(offset_minute.error());
    offset_minutes = (*offset_hour * 60 + *offset_minute) * (sign == '-' ? -1 : 1);
    // Both +00:00 and -00:00 leave `offset` at "Z".
    if (offset_minutes != 0)
      offset = fmt::format("{}{:02}:{:02}", sign, *offset_hour, *offset_minute);
  }
  if (!in.at_end()) return fail("unexpected text after the date and time");

  // A leap second exists only as the last second of a UTC day.
  if (*second == 60) {
    // 08:59:60+09:00 gives 539 - 540 = -1, and adding 1440 turns that into 1439, which is 23:59
    // UTC. The second % brings values that were not negative back below 1440.
    int utc_minute = ((*hour * 60 + *minute - offset_minutes) % 1440 + 1440) % 1440;
    if (utc_minute != 23 * 60 + 59) return fail("the second is out of range");
  }

  std::string result = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", *year, *month, *day,
                                   *hour, *minute, *second);
  if (!fraction.empty()) result += "." + fraction;
  return result + offset;
}

}  // namespace daon::updater
