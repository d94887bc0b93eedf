/*
 * Copies the accepted parts of the old page's state into a fresh object and wraps that in one
 * assignment.
 */
#include "platform/gtk/page_restore.h"

#include "support/json.h"

namespace daon::gtk {

std::string page_restore_script(const std::string& page_state,
                                const std::optional<Json>& run_progress) {
  // Malformed text gives a discarded value here instead of an exception, so it counts as no state.
  Json state = Json::parse(page_state, nullptr, false);
  if (!state.is_object() && !run_progress) return "";
  Json kept = Json::object();
  for (const char* key : {"tab", "folder"}) {
    if (state.is_object() && state.contains(key) && state[key].is_string()) kept[key] = state[key];
  }
  if (run_progress) kept["progress"] = *run_progress;
  return "window.daongyeolRestore = " + kept.dump(-1, ' ', true, Json::error_handler_t::replace) +
         ";";
}

}  // namespace daon::gtk
