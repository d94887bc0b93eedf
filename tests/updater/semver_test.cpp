/*
 * Checks that version strings survive a round trip through Version, that malformed ones give an
 * exact error, and that the comparison operators order versions as expected. The valid strings go
 * through parsed(), which reports a parse failure and carries on, while the refusal table calls
 * Version::parse() itself to look at the error.
 */
#include "updater/semver.h"

#include <gtest/gtest.h>

namespace daon::updater {
namespace {

// Returns a value, so it cannot use ASSERT, which needs a void function. After a failed parse it
// records the failure and hands back a default Version, so the caller's own checks still run. The
// streamed message is evaluated on failure alone, so error() is not called on a good result.
Version parsed(std::string_view text) {
  auto version = Version::parse(text);
  EXPECT_TRUE(version) << text << ": " << version.error();
  return version.value_or(Version{});
}

TEST(SemverTest, ParsesAndWritesBackEveryPart) {
  // The last entry holds 2^64 - 1, the largest value a 64-bit number can carry; one more is
  // refused in the error table below.
  for (std::string_view text :
       {"0.0.0", "1.2.3", "10.20.30", "1.2.3-alpha", "1.2.3-alpha.1", "1.2.3-0.3.7",
        "1.2.3-x-y-z.--", "1.2.3+build.5", "1.2.3-rc.1+build.007", "18446744073709551615.0.0"}) {
    EXPECT_EQ(parsed(text).to_string(), text);
  }
  Version version = parsed("4.5.6-beta.2+exp.sha.5114f85");
  EXPECT_EQ(version.major, 4u);
  EXPECT_EQ(version.minor, 5u);
  EXPECT_EQ(version.patch, 6u);
  // Identifiers stay text even when they are numeric, so "2" is compared as a string here.
  EXPECT_EQ(version.pre, (std::vector<std::string>{"beta", "2"}));
  EXPECT_EQ(version.build, (std::vector<std::string>{"exp", "sha", "5114f85"}));
}

TEST(SemverTest, RefusesMalformedVersionsWithTheReason) {
  struct Case {
    std::string_view text;
    std::string_view error;
  };
  // The wording tells two places apart: a bad character where a number should start is "while
  // parsing" (1.x.3), one that follows a finished number is "after" (1.2:3). A byte outside ASCII
  // is shown as an escape, so the message itself stays printable.
  for (const auto& [text, error] : std::initializer_list<Case>{
           {"", "empty string, expected a semver version"},
           {"1", "unexpected end of input while parsing major version number"},
           {"1.2", "unexpected end of input while parsing minor version number"},
           {"1.2.", "unexpected end of input while parsing patch version number"},
           {"v1.2.3", "unexpected character 'v' while parsing major version number"},
           {"1.x.3", "unexpected character 'x' while parsing minor version number"},
           {"01.2.3", "invalid leading zero in major version number"},
           {"1.02.3", "invalid leading zero in minor version number"},
           {"1.2.3-01", "invalid leading zero in pre-release identifier"},
           {"1.2.3-", "empty identifier segment in pre-release identifier"},
           {"1.2.3-a..b", "empty identifier segment in pre-release identifier"},
           {"1.2.3+", "empty identifier segment in build metadata"},
           {"1.2.3 ", "unexpected character ' ' after patch version number"},
           {"1.2.3-a_b", "unexpected character '_' after pre-release identifier"},
           {"1.2.3+b\xff", "unexpected character '\\xff' after build metadata"},
           {"1.2:3", "unexpected character ':' after minor version number"},
           {"18446744073709551616.0.0", "value of major version number exceeds u64::MAX"},
       }) {
    auto version = Version::parse(text);
    ASSERT_FALSE(version) << text;
    EXPECT_EQ(version.error(), error) << text;
  }
}

// The same digits are refused in a pre-release, as 1.2.3-01 shows above. The zeros must be kept,
// because +1 and +01 are different versions in the order below.
TEST(SemverTest, BuildIdentifiersMayHaveLeadingZeros) {
  EXPECT_EQ(parsed("1.0.0+001").build, (std::vector<std::string>{"001"}));
}

// Each list is in strictly ascending order.
TEST(SemverTest, OrdersByNumbersThenPreReleaseThenBuild) {
  // Numeric identifiers compare by value, so 2 comes before 10, and they come before alphanumeric
  // ones. In build metadata equal values are then ordered by length: 0, 00, 1, 01. A list that is
  // the beginning of another comes first, as a does before a.1.
  std::vector<std::vector<std::string_view>> chains = {
      {"0.1.3", "0.1.4", "0.2.0", "0.10.0", "1.0.0", "2.0.0", "10.0.0"},
      // Pre-release precedence, the example chain of semantic versioning.
      {"1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-alpha.beta", "1.0.0-beta", "1.0.0-beta.2",
       "1.0.0-beta.11", "1.0.0-rc.1", "1.0.0"},
      {"1.2.0-beta", "1.2.0"},
      {"1.0.0-2", "1.0.0-10", "1.0.0-a"},
      {"1.0.0-Z", "1.0.0-a"},  // identifiers compare by ASCII
      // Build metadata only breaks ties.
      {"1.0.0", "1.0.0+0", "1.0.0+00", "1.0.0+1", "1.0.0+01", "1.0.0+2", "1.0.0+10", "1.0.0+a",
       "1.0.0+a.1"},
      {"1.0.0-rc.1+zzz", "1.0.0"},
  };
  for (const auto& chain : chains) {
    for (size_t i = 0; i + 1 < chain.size(); ++i) {
      EXPECT_LT(parsed(chain[i]), parsed(chain[i + 1])) << chain[i] << " < " << chain[i + 1];
      // The mirrored check catches a comparison that answers true both ways.
      EXPECT_GT(parsed(chain[i + 1]), parsed(chain[i])) << chain[i + 1] << " > " << chain[i];
    }
  }
  EXPECT_EQ(parsed("1.2.3-a.1+b"), parsed("1.2.3-a.1+b"));
  EXPECT_FALSE(parsed("1.2.3") > parsed("1.2.3"));
}

}  // namespace
}  // namespace daon::updater
