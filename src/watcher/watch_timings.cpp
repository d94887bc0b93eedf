#include "watcher/watch_timings.h"

#include <algorithm>

namespace daon::watcher {

Duration LookPace::interval_after(Duration cost) const {
  const Duration low = floor;
  const Duration high = std::max<Duration>(ceiling, low);
  // Beyond the ceiling the product would only be clamped; this keeps it from overflowing.
  if (factor <= 0 || cost <= Duration::zero()) return low;
  if (cost >= high / factor) return high;
  return std::clamp<Duration>(cost * factor, low, high);
}

}  // namespace daon::watcher
