#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "support/expected.h"

namespace daon::state {

// Reads the lines of the first `end` bytes of an open file from the last to the first. Lines
// end at a line feed; a carriage return just before it is dropped with it. Memory stays in
// proportion to the longest line, not to the file.
class ReverseLineReader {
 public:
  ReverseLineReader(int fd, uint64_t end) : fd_(fd), start_(end) {}

  // The line before the previous one (valid until the next call), nothing at the start of the
  // file, or the text of a failed read.
  Result<std::optional<std::string_view>> previous();

 private:
  Status read_earlier();

  int fd_;
  uint64_t start_;      // file offset of buffer_[0]
  std::string buffer_;  // holds the file's bytes from start_ up to the current line's end
  size_t end_ = 0;      // where the unread part of buffer_ ends
  bool at_file_end_ = true;
  bool done_ = false;
};

}  // namespace daon::state
