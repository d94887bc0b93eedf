#pragma once

#include <cstdio>
#include <mutex>

#include "support/event_sink.h"
#include "support/json_text.h"

namespace daon::cli {

// Writes every event to standard error as one line {"event":NAME,"payload":PAYLOAD}.
class StderrEventSink final : public EventSink {
 public:
  void emit(std::string_view event, const Json& payload) override {
    Json line = Json::object();
    line["event"] = event;
    line["payload"] = payload;
    std::string text = json_text(line) + "\n";
    std::lock_guard lock(mutex_);
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
  }

 private:
  std::mutex mutex_;
};

}  // namespace daon::cli
