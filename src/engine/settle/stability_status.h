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
  // For a run that saw no events of its targets (a sweep): what was written or itself changed
  // (renamed into place, say) within this long before the settle delay began is Changing, as its
  // events would still keep it waiting.
  std::chrono::milliseconds quiet_period{0};
};

// The options of a rename run's wait: the settle delay in milliseconds and the usual interval.
StabilityOptions rename_stability_options(uint64_t stabilization_wait_ms);

struct StabilityStatus {
  enum class Kind { stable, changing, in_use, ignored_temporary, missing, inaccessible };
  Kind kind = Kind::stable;
  std::string error;  // Inaccessible only: the system's error text

  bool is_stable() const { return kind == Kind::stable; }
  // Changing or in use: worth another look later, unlike the other outcomes.
  bool is_unsettled() const { return kind == Kind::changing || kind == Kind::in_use; }
  // "Stable", "Changing", "InUse" (a process holds the file, or something in the folder's tree,
  // open, or works in the folder's tree), "IgnoredTemporary", "Missing" or Inaccessible("...")
  // with the error text quoted and escaped.
  std::string reason() const;
};

}  // namespace daon::engine
