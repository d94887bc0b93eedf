#pragma once

#include <string_view>

#include "support/json.h"

namespace daon {

// Where core code sends named events ("normalize-progress", "watcher-results", ...).
// Implementations must accept calls from any thread and keep each thread's order.
// Sending never fails from the caller's point of view.
class EventSink {
 public:
  virtual ~EventSink() = default;
  virtual void emit(std::string_view event, const Json& payload) = 0;
  // False when every event is dropped: senders may then skip building payloads.
  virtual bool listening() const { return true; }
};

// Drops every event; for callers that have nobody listening.
class NullEventSink final : public EventSink {
 public:
  void emit(std::string_view, const Json&) override {}
  bool listening() const override { return false; }
};

}  // namespace daon
