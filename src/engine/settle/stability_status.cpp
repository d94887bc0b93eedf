/*
 * Renders an outcome as text and builds the options for a rename from a plain millisecond count.
 */
#include "engine/settle/stability_status.h"

namespace daon::engine {

std::string StabilityStatus::reason() const {
  switch (kind) {
    case Kind::stable:
      return "Stable";
    case Kind::changing:
      return "Changing";
    case Kind::in_use:
      return "InUse";
    case Kind::ignored_temporary:
      return "IgnoredTemporary";
    case Kind::missing:
      return "Missing";
    case Kind::inaccessible:
      break;
  }
  // Quotes and backslashes in the error are escaped so that the quoted part stays unambiguous: a"b
  // becomes Inaccessible("a\"b").
  std::string text = "Inaccessible(\"";
  for (char c : error) {
    if (c == '"' || c == '\\') text += '\\';
    text += c;
  }
  text += "\")";
  return text;
}

StabilityOptions rename_stability_options(uint64_t stabilization_wait_ms) {
  constexpr auto longest = static_cast<uint64_t>(std::chrono::milliseconds::max().count());
  // The count is capped before the cast, because an unsigned value above the signed maximum would
  // otherwise turn into a negative delay.
  const auto settle = static_cast<std::chrono::milliseconds::rep>(
      stabilization_wait_ms < longest ? stabilization_wait_ms : longest);
  return StabilityOptions{std::chrono::milliseconds(settle), kPollInterval};
}

}  // namespace daon::engine
