#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "support/event_sink.h"

namespace daon::cli {

// Draws the "normalize-progress" events of a run as one self-rewriting line on a terminal.
class ProgressBar final : public EventSink {
 public:
  // `settle_note` is shown while the run waits for its files to settle (empty: nothing).
  ProgressBar(std::FILE* terminal, std::string settle_note);
  ~ProgressBar() override;

  void emit(std::string_view event, const Json& payload) override;

 private:
  void draw(uint64_t completed, uint64_t total, const std::string& note);
  void clear();

  std::FILE* terminal_;
  std::string settle_note_;
  bool drawn_ = false;
};

// True when the stream is a terminal: only then is a progress bar drawn.
bool is_terminal(std::FILE* stream);

}  // namespace daon::cli
