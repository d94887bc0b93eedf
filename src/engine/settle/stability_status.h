#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace daon::engine {

// The wait between the two samples of a file before it is renamed.
inline constexpr std::chrono::milliseconds kPollInterval{250};

struct StabilityOptions {
  std::chrono::milliseconds settle_delay{0};
  std::chrono::milliseconds poll_interval{kPollInterval};
};

// The options of a rename run's wait: the settle delay in milliseconds and the usual interval.
StabilityOptions rename_stability_options(uint64_t stabilization_wait_ms);

struct StabilityStatus {
  enum class Kind { stable, changing, ignored_temporary, missing, inaccessible };
  Kind kind = Kind::stable;
  std::string error;  // Inaccessible only: the system's error text

  bool is_stable() const { return kind == Kind::stable; }
  // "Stable", "Changing", "IgnoredTemporary", "Missing" or Inaccessible("...") with the error
  // text quoted and escaped.
  std::string reason() const;
};

}  // namespace daon::engine
