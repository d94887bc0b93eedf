#pragma once

#include <webkit2/webkit2.h>

#include <cstdint>
#include <string_view>

#include "platform/gtk/bridge_request.h"
#include "support/expected.h"
#include "support/json.h"

namespace daon::gtk {

// Delivers answers and events to the page; with no view (the page is
// released) they are dropped. Main thread only. Values travel as JSON text in arguments of a
// fixed statement, so no value ever becomes code.
class PageChannel {
 public:
  explicit PageChannel(WebKitWebView* view) : view_(view) {}

  void answer(const CallKey& call, const Result<Json>& outcome);
  void event(std::string_view name, const Json& payload);

 private:
  void run(std::string_view statement, GVariant* arguments);

  WebKitWebView* view_;
};

// Compact JSON that is always valid UTF-8 (invalid bytes become U+FFFD).
std::string to_json_text(const Json& value);

}  // namespace daon::gtk
