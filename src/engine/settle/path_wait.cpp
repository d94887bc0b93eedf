#include "engine/settle/path_wait.h"

#include <thread>

#include "engine/settle/settle_age.h"
#include "engine/settle/stability_sample.h"

namespace daon::engine {

StabilityStatus wait_for_stable_path(const std::string& path, const StabilityOptions& options) {
  if (has_ignored_last_name(path)) return {StabilityStatus::Kind::ignored_temporary, {}};
  if (options.settle_delay.count() > 0) std::this_thread::sleep_for(options.settle_delay);

  auto first = take_sample(path);
  if (!first) return first.error();
  if (first->is_folder) return {};
  std::this_thread::sleep_for(options.poll_interval);
  auto second = take_sample(path);
  if (!second) return second.error();
  return judge_samples(*first, *second, options.settle_delay);
}

}  // namespace daon::engine
