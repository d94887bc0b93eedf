/*
 * Judges a single path by blocking the calling thread through the delay and then the gap between
 * two samples, returning early once an outcome is settled.
 */
#include "engine/settle/path_wait.h"

#include <algorithm>
#include <thread>

#include "engine/settle/open_objects.h"
#include "engine/settle/settle_age.h"
#include "engine/settle/stability_sample.h"

namespace daon::engine {

StabilityStatus wait_for_stable_path(const std::string& path, const StabilityOptions& options) {
  if (has_ignored_last_name(path)) return {StabilityStatus::Kind::ignored_temporary, {}};
  if (options.settle_delay.count() > 0) std::this_thread::sleep_for(options.settle_delay);

  auto first = take_sample(path);
  if (!first) return first.error();
  if (first->is_folder) return {};
  // A modification time ahead of the clock tells nothing: the samples then lie the wait apart.
  const bool ahead = is_ahead(first->modified, wall_clock_now());
  // With a delay of 2000 ms and an interval of 500 ms, a file stamped in the future waits 2000 ms
  // here, any other file 500 ms.
  std::this_thread::sleep_for(ahead ? std::max(options.poll_interval, options.settle_delay)
                                    : options.poll_interval);
  auto second = fs::stat_path(path, fs::Links::follow);
  if (!second) return status_of(second.error());
  StabilityStatus judged = judge_samples(*first, sample_of(*second), options.settle_delay);
  // The pass over /proc comes last because it visits every process; a file already judged unstable
  // does not need it.
  if (judged.is_stable() && OpenObjects::take().contains(*second)) {
    return {StabilityStatus::Kind::in_use, {}};
  }
  return judged;
}

}  // namespace daon::engine
