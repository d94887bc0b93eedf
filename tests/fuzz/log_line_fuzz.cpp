// Feeds arbitrary bytes to the activity log reader: as one line, and as a whole log file read
// from its end, whose answer must equal that of reading every line from the first.
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "state/activity_log.h"
#include "support/path_text.h"

namespace {

using namespace daon;

void check_line(std::string_view line) {
  auto entry = state::parse_log_line(line);
  if (!entry) return;
  // Whatever was read writes out again (the reader only lets UTF-8 through) and reads back.
  auto written = state::serialize_log_entry(*entry);
  if (!written) __builtin_trap();
  auto again = state::parse_log_line(*written);
  if (!again || again->timestamp_ms != entry->timestamp_ms || !(again->result == entry->result)) {
    __builtin_trap();
  }
  (void)state::to_json(*entry).dump();
}

// Every line from the first, as the log's rules describe.
std::vector<std::string> forward_reading(std::string_view text, uint64_t limit) {
  std::vector<std::string> valid;
  size_t start = 0;
  while (start < text.size()) {
    size_t feed = text.find('\n', start);
    std::string line(
        text.substr(start, feed == std::string_view::npos ? std::string_view::npos : feed - start));
    if (feed != std::string_view::npos && !line.empty() && line.back() == '\r') line.pop_back();
    start = feed == std::string_view::npos ? text.size() : feed + 1;
    if (line.find_first_not_of(" \t\r\n\v\f") == std::string::npos) continue;
    if (!is_valid_utf8(line)) continue;
    if (auto entry = state::parse_log_line(line))
      valid.push_back(*state::serialize_log_entry(*entry));
  }
  std::vector<std::string> last;
  for (auto it = valid.rbegin(); it != valid.rend() && last.size() < limit; ++it)
    last.push_back(*it);
  return last;
}

// A real file: the reader opens its log without following links, so no /proc/self/fd path.
const std::string& log_path() {
  static const std::string path = [] {
    char folder[] = "/tmp/log_line_fuzz-XXXXXX";
    if (::mkdtemp(folder) == nullptr) __builtin_trap();
    return std::string(folder) + "/activity.jsonl";
  }();
  return path;
}

void check_file(std::string_view text, uint64_t limit) {
  const int fd = ::open(log_path().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0 || ::write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
    __builtin_trap();
  }
  ::close(fd);
  // A line that is not UTF-8 is passed over like any other line that is not an entry.
  auto entries = state::read_recent_logs(log_path(), limit);
  if (!entries) __builtin_trap();
  std::vector<std::string> tail;
  for (const auto& entry : *entries) tail.push_back(*state::serialize_log_entry(entry));
  if (tail != forward_reading(text, limit)) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  check_line(text);
  check_file(text, size == 0 ? 1 : data[0] % 5 + 1);
  return 0;
}
