#include "state/activity_log.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <deque>
#include <memory>
#include <optional>

#include "state/data_dir.h"
#include "state/reverse_line_reader.h"
#include "state/unwritten_log_lines.h"
#include "support/fs.h"
#include "support/json_text.h"
#include "support/os_error.h"
#include "support/path_text.h"
#include "support/record_reader.h"

namespace daon::state {

namespace {

// Lines gathered into one write, so that a large batch takes few calls.
constexpr size_t kAppendBlock = size_t{64} * 1024;

unsigned __int128 now_ms() {
  using namespace std::chrono;
  const auto since_epoch =
      duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
  return since_epoch > 0 ? static_cast<unsigned __int128>(since_epoch) : 0;
}

template <class Result>
bool all_text_valid(const Result& result) {
  bool valid = true;
  for_each_text(result,
                [&valid](const std::string& text) { valid = valid && is_valid_utf8(text); });
  return valid;
}

bool is_blank(std::string_view line) {
  return std::all_of(line.begin(), line.end(), [](char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
  });
}

std::string read_line_error(std::string_view error) {
  return fmt::format("failed to read log line: {}", error);
}

}  // namespace

LoggedResult logged_result(const engine::RenameResult& result) {
  return LoggedResult{
      .status = std::string(text_of(result.status)),
      .kind = std::string(text_of(result.kind)),
      .original_path = result.original_path,
      .final_path = result.final_path,
      .original_name = result.original_name,
      .final_name = result.final_name,
      .collision = result.collision,
      .reason = result.reason,
  };
}

LogEntry make_log_entry(const engine::RenameResult& result) {
  return LogEntry{.timestamp_ms = now_ms(), .result = logged_result(result)};
}

namespace {

// Appends the line of `entry`, without its line feed.
template <class Entry>
void append_log_line(std::string& out, const Entry& entry) {
  JsonTextWriter writer(out);
  write_record(writer, entry);
}

// Fills `line` with the entry's line. Paths and names that are not UTF-8 are logged as people
// see them: the rename is kept on record rather than the append failing.
template <class Entry>
void make_log_line(std::string& line, const Entry& entry) {
  if (all_text_valid(entry.result)) {
    append_log_line(line, entry);
    return;
  }
  Entry shown = entry;
  for_each_text(shown, [](std::string& text) { text = display_path(text); });
  append_log_line(line, shown);
}

}  // namespace

Result<std::string> serialize_log_entry(const LogEntry& entry) {
  std::string line;
  make_log_line(line, entry);
  return line;
}

std::optional<LogEntry> parse_log_line(std::string_view line) {
  return record_from_json_text_or_nothing<LogEntry>(line);
}

Json to_json(const LogEntry& entry) { return record_json(entry); }

Json to_json(const std::vector<LogEntry>& entries) { return record_json(entries); }

namespace {

bool is_lack_of_space(const fs::SysError& error) {
  return error.code == ENOSPC || error.code == EDQUOT;
}

std::string count_text(size_t count, const char* one, const char* many) {
  return fmt::format("{} {}", count, count == 1 ? one : many);
}

// Writes whole lines to the log in blocks. Once a write fails, the lines it did not write and
// every later one are held instead, the newest of them within bounds, to be written by a later
// append; a line cut short is held whole.
class LineAppender {
 public:
  // `end` is where the file ends now; nobody else appends while this one writes.
  LineAppender(int fd, uint64_t end) : fd_(fd), end_(end) {}

  void start_on_new_line() { block_.push_back('\n'); }

  // `line` ends with its line feed.
  void add(std::string_view line) {
    if (failure_) {
      hold(line);
      return;
    }
    starts_.push_back(block_.size());
    block_ += line;
    if (block_.size() >= kAppendBlock) write_block();
  }

  void finish() {
    if (!block_.empty() && !failure_) write_block();
  }

  const std::optional<fs::SysError>& failure() const { return failure_; }
  std::deque<std::string> take_held() { return std::move(held_); }
  size_t dropped() const { return dropped_; }

 private:
  void write_block() {
    size_t written = 0;
    auto result = fs::write_all(fd_, block_, written);
    if (!result) {
      failure_ = result.error();
      size_t whole = 0;  // the bytes of the block that end on a whole line
      if (!starts_.empty() && written >= starts_[0]) whole = starts_[0];
      for (size_t line = 0; line < starts_.size(); ++line) {
        const size_t end = line + 1 < starts_.size() ? starts_[line + 1] : block_.size();
        if (end > written) {
          hold(std::string_view(block_).substr(starts_[line], end - starts_[line]));
        } else {
          whole = end;
        }
      }
      // A line cut short (a full disk) goes again: it would be invalid in the file, a cut UTF-8
      // sequence among it.
      if (written > whole) (void)fs::truncate_fd(fd_, end_ + whole);
    } else {
      end_ += block_.size();
    }
    block_.clear();
    starts_.clear();
  }

  void hold(std::string_view line) {
    held_.emplace_back(line);
    if (held_.size() > kKeptUnwrittenLogLines) {
      held_.pop_front();
      ++dropped_;
    }
  }

  int fd_;
  uint64_t end_;
  std::string block_;
  std::vector<size_t> starts_;  // where each line of the block begins
  std::optional<fs::SysError> failure_;
  std::deque<std::string> held_;
  size_t dropped_ = 0;
};

// Writes what is left and keeps what could not be written for the next append to `path`.
Status finish_append(LineAppender& out, const std::string& path) {
  out.finish();
  if (!out.failure()) return {};
  const fs::SysError& failure = *out.failure();
  std::deque<std::string> held = out.take_held();
  std::string text = fmt::format("failed to write log entry: {}", failure.text());
  if (is_lack_of_space(failure)) {
    text +=
        fmt::format("; {} kept until space returns", count_text(held.size(), "entry", "entries"));
    if (out.dropped() > 0) {
      text += fmt::format(", {} dropped", count_text(out.dropped(), "older one", "older ones"));
    }
  }
  unwritten_log_lines().keep(path, std::move(held));
  return fail(std::move(text));
}

}  // namespace

Status append_rename_results(const std::string& path,
                             const std::vector<engine::RenameResult>& results) {
  if (results.empty() && !unwritten_log_lines().holds(path)) return {};
  if (has_parent(path)) {
    const std::string folder = parent_path(path);
    if (auto created = create_private_data_dir(folder); !created) {
      return fail(fmt::format("failed to create log directory {}: {}", display_path(folder),
                              created.error().text()));
    }
  }
  auto file = fs::open_data_file(path, O_RDWR | O_APPEND | O_CREAT);
  if (!file) {
    return fail(
        fmt::format("failed to open log file {}: {}", display_path(path), file.error().text()));
  }
  make_private(file->get());
  // Appenders take turns, so that the end looked at is never another append's write in progress
  // and a write cut short can be cut back to where it began.
  if (auto locked = fs::lock_exclusive(file->get()); !locked) {
    return fail(
        fmt::format("failed to lock log file {}: {}", display_path(path), locked.error().text()));
  }
  auto info = fs::stat_fd(file->get());
  if (!info) {
    return fail(
        fmt::format("failed to open log file {}: {}", display_path(path), info.error().text()));
  }
  // Each write carries whole lines only: appends from other threads and processes land between
  // lines, never inside one.
  LineAppender out(file->get(), info->size);
  // A line left without its end (by a version that did not cut it back, or a crash) does not
  // swallow the next entry: that starts on a line of its own.
  if (auto last = fs::last_byte(file->get()); last && *last && **last != '\n') {
    out.start_on_new_line();
  }
  // Lines an earlier append could not write go first, in their order.
  for (const auto& held : unwritten_log_lines().take(path)) {
    out.add(held);
  }
  std::string line;
  StampedResult<engine::RenameResult> entry;
  for (const auto& result : results) {
    line.clear();
    entry.timestamp_ms = now_ms();
    entry.result = result;  // reuses the texts' storage from line to line
    make_log_line(line, entry);
    line.push_back('\n');
    out.add(line);
  }
  return finish_append(out, path);
}

// Only the tail is read: lines are parsed from the end until `limit` valid entries are found. A
// line that is not an entry (not UTF-8, cut short by a crash, of a format this version does not
// know) is passed over, so that one bad line never hides the others.
Result<std::vector<LogEntry>> read_recent_logs(const std::string& path, uint64_t limit) {
  std::vector<LogEntry> entries;
  if (limit == 0) return entries;
  if (auto info = fs::stat_path(path, fs::Links::follow); !info && info.error().not_found()) {
    return entries;
  }
  auto file = fs::open_data_file(path, O_RDONLY);
  if (!file) {
    return fail(
        fmt::format("failed to open log file {}: {}", display_path(path), file.error().text()));
  }
  auto info = fs::stat_fd(file->get());
  if (!info) return fail(read_line_error(info.error().text()));

  ReverseLineReader lines(file->get(), info->size);
  while (entries.size() < limit) {
    auto line = lines.previous();
    if (!line) return fail(read_line_error(line.error()));
    if (!*line) break;
    if (is_blank(**line) || !is_valid_utf8(**line)) continue;
    if (auto entry = parse_log_line(**line)) entries.push_back(std::move(*entry));
  }
  return entries;
}

}  // namespace daon::state
