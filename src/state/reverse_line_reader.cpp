#include "state/reverse_line_reader.h"

#include <algorithm>
#include <cstring>

#include "support/fs.h"

namespace daon::state {

namespace {

constexpr uint64_t kBlockSize = uint64_t{64} * 1024;

}  // namespace

Result<std::optional<std::string_view>> ReverseLineReader::previous() {
  for (;;) {
    if (done_) return std::optional<std::string_view>{};
    const void* feed = end_ == 0 ? nullptr : ::memrchr(buffer_.data(), '\n', end_);
    if (feed != nullptr || start_ == 0) {
      const size_t begin =
          feed == nullptr
              ? 0
              : static_cast<size_t>(static_cast<const char*>(feed) - buffer_.data()) + 1;
      std::string_view line(buffer_.data() + begin, end_ - begin);
      // Only a line that a line feed ends loses its carriage return.
      if (!at_file_end_ && !line.empty() && line.back() == '\r') line.remove_suffix(1);
      at_file_end_ = false;
      if (feed == nullptr) {
        done_ = true;
      } else {
        end_ = begin - 1;
      }
      return std::optional<std::string_view>(line);
    }
    if (auto read = read_earlier(); !read) return tl::unexpected(read.error());
  }
}

// Puts the block before the buffer in front of it, growing the block with the buffer so that a
// very long line is read in a number of steps that grows only with its logarithm.
Status ReverseLineReader::read_earlier() {
  const uint64_t size = std::min<uint64_t>(start_, std::max<uint64_t>(kBlockSize, end_));
  std::string block(size, '\0');
  size_t filled = 0;
  while (filled < size) {
    auto count =
        fs::read_some_at(fd_, block.data() + filled, size - filled, start_ - size + filled);
    if (!count) return fail(count.error().text());
    if (*count == 0) return fail("unexpected end of file");
    filled += *count;
  }
  block.append(buffer_.data(), end_);
  buffer_ = std::move(block);
  end_ = buffer_.size();
  start_ -= size;
  return {};
}

}  // namespace daon::state
