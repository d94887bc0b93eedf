/*
 * Parses, prints and orders semantic versions. The parser walks the text once with a single
 * position, reads three numbers and then the optional lists after '-' and '+', and stops at the
 * first error. Ordering goes through the same parts from left to right, and the first difference
 * decides. The comparison helpers work on identifiers as text, so those may be longer than an
 * integer type holds, while major, minor and patch must fit in 64 bits.
 */
#include "updater/semver.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <limits>

namespace daon::updater {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_identifier_char(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

// True for an empty string as well; the parser refuses empty identifiers, so parsed versions never
// bring one here.
bool is_numeric(std::string_view identifier) {
  return std::all_of(identifier.begin(), identifier.end(), is_digit);
}

// Error texts must stay valid UTF-8 whatever the input, so other bytes are escaped.
std::string quoted(char c) {
  auto byte = static_cast<unsigned char>(c);
  if (byte >= 0x20 && byte < 0x7f) return fmt::format("'{}'", c);
  return fmt::format("'\\x{:02x}'", byte);
}

class Parser {
 public:
  explicit Parser(std::string_view text) : text_(text) {}

  Result<Version> run() {
    if (text_.empty()) return fail("empty string, expected a semver version");
    Version version;
    auto major = number("major version number");
    if (!major) return fail(major.error());
    if (auto dot = expect_dot("major version number"); !dot) return fail(dot.error());
    auto minor = number("minor version number");
    if (!minor) return fail(minor.error());
    if (auto dot = expect_dot("minor version number"); !dot) return fail(dot.error());
    auto patch = number("patch version number");
    if (!patch) return fail(patch.error());
    version.major = *major;
    version.minor = *minor;
    version.patch = *patch;
    // Names the part read last, so that the error for a stray character can say what it follows.
    std::string_view after = "patch version number";
    if (peek() == '-') {
      ++pos_;
      auto pre = identifiers("pre-release identifier", true);
      if (!pre) return fail(pre.error());
      version.pre = std::move(*pre);
      after = "pre-release identifier";
    }
    if (peek() == '+') {
      ++pos_;
      auto build = identifiers("build metadata", false);
      if (!build) return fail(build.error());
      version.build = std::move(*build);
      after = "build metadata";
    }
    if (!at_end())
      return fail(fmt::format("unexpected character {} after {}", quoted(peek()), after));
    return version;
  }

 private:
  bool at_end() const { return pos_ >= text_.size(); }
  char peek() const { return at_end() ? '\0' : text_[pos_]; }

  Result<uint64_t> number(std::string_view what) {
    if (at_end()) return fail(fmt::format("unexpected end of input while parsing {}", what));
    if (!is_digit(peek())) {
      return fail(fmt::format("unexpected character {} while parsing {}", quoted(peek()), what));
    }
    size_t start = pos_;
    uint64_t value = 0;
    bool overflow = false;
    while (!at_end() && is_digit(peek())) {
      auto digit = static_cast<uint64_t>(peek() - '0');
      // Tests before multiplying whether value * 10 + digit still fits. With value
      // 1844674407370955161, digit 5 gives exactly the maximum and passes, while digit 6 sets the
      // flag. Reading goes on after that, with well-defined unsigned wrap-around, so a leading
      // zero is reported before an overflow.
      if (value > (std::numeric_limits<uint64_t>::max() - digit) / 10) overflow = true;
      value = value * 10 + digit;
      ++pos_;
    }
    if (pos_ - start > 1 && text_[start] == '0') {
      return fail(fmt::format("invalid leading zero in {}", what));
    }
    if (overflow) return fail(fmt::format("value of {} exceeds u64::MAX", what));
    return value;
  }

  Status expect_dot(std::string_view what) {
    if (at_end()) return fail(fmt::format("unexpected end of input while parsing {}", what));
    if (peek() != '.') {
      return fail(fmt::format("unexpected character {} after {}", quoted(peek()), what));
    }
    ++pos_;
    return {};
  }

  // Reads dot-separated identifiers until a character that is neither part of one nor a dot, and
  // leaves that character for the caller. At least one is required, so "1.2.3-" and "1.2.3-a..b"
  // both fail on an empty segment. With `numbers_are_strict` off, build metadata such as "007"
  // passes.
  Result<std::vector<std::string>> identifiers(std::string_view what, bool numbers_are_strict) {
    std::vector<std::string> result;
    while (true) {
      size_t start = pos_;
      while (!at_end() && is_identifier_char(peek())) ++pos_;
      std::string_view identifier = text_.substr(start, pos_ - start);
      if (identifier.empty()) return fail(fmt::format("empty identifier segment in {}", what));
      if (numbers_are_strict && identifier.size() > 1 && identifier[0] == '0' &&
          is_numeric(identifier)) {
        return fail(fmt::format("invalid leading zero in {}", what));
      }
      result.emplace_back(identifier);
      if (peek() != '.') return result;
      ++pos_;
    }
  }

  std::string_view text_;
  size_t pos_ = 0;
};

// Numeric identifiers of pre-releases carry no leading zeros, so length decides first.
std::strong_ordering compare_pre_identifier(std::string_view a, std::string_view b) {
  bool a_numeric = is_numeric(a);
  bool b_numeric = is_numeric(b);
  if (a_numeric && b_numeric) {
    // "9" is shorter than "10" and so smaller, though as text it would sort after it; with equal
    // lengths, text order equals numeric order.
    if (auto by_length = a.size() <=> b.size(); by_length != 0) return by_length;
    return a.compare(b) <=> 0;
  }
  if (a_numeric != b_numeric)
    return a_numeric ? std::strong_ordering::less : std::strong_ordering::greater;
  return a.compare(b) <=> 0;
}

std::strong_ordering compare_pre(const std::vector<std::string>& a,
                                 const std::vector<std::string>& b) {
  // The sizes are compared in reverse: for an empty a and one identifier in b, 1 <=> 0 makes a
  // greater. Two empty lists are equal.
  if (a.empty() || b.empty()) return b.size() <=> a.size();  // no pre-release is greater
  for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
    if (auto order = compare_pre_identifier(a[i], b[i]); order != 0) return order;
  }
  // All shared identifiers are equal, so the longer list is greater: alpha comes before alpha.1.
  return a.size() <=> b.size();
}

// Build identifiers may carry leading zeros: 0 < 00 < 1 < 01 < 2 < 10; numbers before words.
std::strong_ordering compare_build_identifier(std::string_view a, std::string_view b) {
  bool a_numeric = is_numeric(a);
  bool b_numeric = is_numeric(b);
  if (a_numeric && b_numeric) {
    // For an all-zero identifier find_first_not_of gives npos; min turns that into the size, and
    // the value becomes empty, shorter than any nonzero one.
    std::string_view a_value = a.substr(std::min(a.find_first_not_of('0'), a.size()));
    std::string_view b_value = b.substr(std::min(b.find_first_not_of('0'), b.size()));
    if (auto order = a_value.size() <=> b_value.size(); order != 0) return order;
    if (auto order = a_value.compare(b_value) <=> 0; order != 0) return order;
    return a.size() <=> b.size();
  }
  if (a_numeric != b_numeric)
    return a_numeric ? std::strong_ordering::less : std::strong_ordering::greater;
  return a.compare(b) <=> 0;
}

// Unlike in compare_pre, an empty list is the smallest here, so 1.0.0 comes before 1.0.0+1.
std::strong_ordering compare_build(const std::vector<std::string>& a,
                                   const std::vector<std::string>& b) {
  for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
    if (auto order = compare_build_identifier(a[i], b[i]); order != 0) return order;
  }
  return a.size() <=> b.size();
}

std::string joined(const std::vector<std::string>& identifiers) {
  return fmt::format("{}", fmt::join(identifiers, "."));
}

}  // namespace

Result<Version> Version::parse(std::string_view text) { return Parser(text).run(); }

std::string Version::to_string() const {
  std::string text = fmt::format("{}.{}.{}", major, minor, patch);
  if (!pre.empty()) text += "-" + joined(pre);
  if (!build.empty()) text += "+" + joined(build);
  return text;
}

// Build metadata takes part, so 1.0.0+2 counts as later than 1.0.0+1, which also decides whether
// an update is offered.
std::strong_ordering operator<=>(const Version& a, const Version& b) {
  if (auto order = a.major <=> b.major; order != 0) return order;
  if (auto order = a.minor <=> b.minor; order != 0) return order;
  if (auto order = a.patch <=> b.patch; order != 0) return order;
  if (auto order = compare_pre(a.pre, b.pre); order != 0) return order;
  return compare_build(a.build, b.build);
}

// A hand-written <=> does not bring == with it, so it is defined through the same order and the
// two cannot disagree.
bool operator==(const Version& a, const Version& b) { return (a <=> b) == 0; }

}  // namespace daon::updater
