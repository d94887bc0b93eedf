/*
 * Turns file times and the wall clock into nanoseconds since the epoch and decides from their
 * distance whether a file was touched too recently. The sample verdict builds on that: the two
 * samples are compared first, and the age of the later one counts only if they agree.
 */
#include "engine/settle/settle_age.h"

namespace daon::engine {

namespace {

using Nanoseconds = std::chrono::nanoseconds;

Nanoseconds since_epoch(const timespec& time) {
  return std::chrono::seconds(time.tv_sec) + Nanoseconds(time.tv_nsec);
}

}  // namespace

timespec wall_clock_now() {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  return now;
}

bool modified_within(const std::optional<timespec>& modified, const timespec& now,
                     std::chrono::milliseconds wait) {
  if (!modified) return false;
  const Nanoseconds at = since_epoch(*modified);
  const Nanoseconds current = since_epoch(now);
  // The bound is strict: with a wait of 2000 ms, a write 1999 ms ago counts and one exactly 2000
  // ms ago does not. A wait of zero matches nothing.
  return at <= current && current - at < wait;
}

bool is_ahead(const std::optional<timespec>& modified, const timespec& now) {
  return modified && since_epoch(*modified) > since_epoch(now);
}

bool touched_within(const fs::FileStat& info, const timespec& now, std::chrono::milliseconds wait) {
  return modified_within(info.modified, now, wait) || modified_within(info.changed, now, wait);
}

StabilityStatus judge_samples(const StabilitySample& earlier, const StabilitySample& later,
                              std::chrono::milliseconds wait) {
  StabilityStatus compared = compare_samples(earlier, later);
  // A folder is judged by its samples alone, without the age test below.
  if (!compared.is_stable() || later.is_folder) return compared;
  if (modified_within(later.modified, wall_clock_now(), wait)) {
    return {StabilityStatus::Kind::changing, {}};
  }
  return compared;
}

}  // namespace daon::engine
