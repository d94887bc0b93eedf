#pragma once

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "support/expected.h"

namespace daon::updater {

// A semantic version (major.minor.patch, optional pre-release and build identifiers).
struct Version {
  uint64_t major = 0;
  uint64_t minor = 0;
  uint64_t patch = 0;
  std::vector<std::string> pre;
  std::vector<std::string> build;

  // Strict parse: no leading zeros in numbers or numeric pre-release identifiers, no empty
  // identifiers, identifiers of ASCII letters, digits and hyphens only.
  static Result<Version> parse(std::string_view text);

  std::string to_string() const;
};

// Major, minor and patch numerically, then pre-release precedence (a version without one is
// greater), then build metadata as the last tie-breaker.
std::strong_ordering operator<=>(const Version& a, const Version& b);
bool operator==(const Version& a, const Version& b);

}  // namespace daon::updater
