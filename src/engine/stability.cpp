/*
 * Decides whether a path has settled by sampling it twice with a pause between and comparing the
 * samples. The settle delay runs before the first sample and is also handed to the comparison. A
 * sample that cannot be taken ends the wait with the status it failed with.
 */
#include "engine/stability.h"

#include <thread>

#include "engine/settle_age.h"
#include "engine/stability_sample.h"

namespace daon::engine {

std::string StabilityStatus::reason() const {
  switch (kind) {
    case Kind::stable:
      return "Stable";
    case Kind::changing:
      return "Changing";
    case Kind::ignored_temporary:
      return "IgnoredTemporary";
    case Kind::missing:
      return "Missing";
    case Kind::inaccessible:
      break;
  }
  std::string text = "Inaccessible(\"";
  for (char c : error) {
    // A quote or backslash gains a backslash, so a"b is shown as a\"b and the closing quote stays
    // unambiguous.
    if (c == '"' || c == '\\') text += '\\';
    text += c;
  }
  text += "\")";
  return text;
}

StabilityOptions rename_stability_options(uint64_t stabilization_wait_ms) {
  // Clamped while still unsigned: a larger value would turn negative in the signed cast, and the
  // settle delay would then be skipped.
  constexpr auto longest = static_cast<uint64_t>(std::chrono::milliseconds::max().count());
  const auto settle = static_cast<std::chrono::milliseconds::rep>(
      stabilization_wait_ms < longest ? stabilization_wait_ms : longest);
  return StabilityOptions{std::chrono::milliseconds(settle), kPollInterval};
}

StabilityStatus wait_for_stable_path(const std::string& path, const StabilityOptions& options) {
  // Judged by name alone, before any sleep, so an ignored path costs no wait.
  if (has_ignored_last_name(path)) return {StabilityStatus::Kind::ignored_temporary, {}};
  if (options.settle_delay.count() > 0) std::this_thread::sleep_for(options.settle_delay);

  auto first = take_sample(path);
  if (!first) return first.error();
  // A folder is reported stable after one sample, without the poll interval or a comparison.
  if (first->is_folder) return {};
  std::this_thread::sleep_for(options.poll_interval);
  auto second = take_sample(path);
  if (!second) return second.error();
  return judge_samples(*first, *second, options.settle_delay);
}

}  // namespace daon::engine
