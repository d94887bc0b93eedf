#pragma once

#include <webkit2/webkit2.h>

#include <cstdint>
#include <string_view>

#include "support/expected.h"
#include "support/json.h"

namespace daon::gtk {

// Delivers answers, events and per-call messages to the page. Main thread only. Values travel as
// JSON text in arguments of a fixed statement, so no value ever becomes code.
class PageChannel {
 public:
  explicit PageChannel(WebKitWebView* view) : view_(view) {}

  void answer(uint64_t call_id, const Result<Json>& outcome);
  void event(std::string_view name, const Json& payload);
  void call_message(uint64_t call_id, const Json& message);

 private:
  void run(std::string_view statement, GVariant* arguments);

  WebKitWebView* view_;
};

// Compact JSON that is always valid UTF-8 (invalid bytes become U+FFFD).
std::string to_json_text(const Json& value);

}  // namespace daon::gtk
