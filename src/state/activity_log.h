#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/records.h"
#include "support/expected.h"
#include "support/json.h"

namespace daon::state {

// A rename result as a log line holds it: its status and kind stay the texts the line gives, so
// that lines another version or a person wrote still load and show as they are.
using LoggedResult = engine::BasicRenameResult<std::string, std::string>;

LoggedResult logged_result(const engine::RenameResult& result);

// A rename result stamped with the wall clock: a log line.
template <class Result>
struct StampedResult {
  static constexpr std::string_view kRecordName = "LogEntry";

  unsigned __int128 timestamp_ms = 0;
  Result result;
};

// The result's fields follow the stamp at the same level.
template <RecordOf<StampedResult> Self, class Visit>
void visit_fields(Self& entry, Visit&& visit) {
  visit("timestampMs", entry.timestamp_ms);
  visit_fields(entry.result, visit);
}

// One line of the activity log as it is read.
using LogEntry = StampedResult<LoggedResult>;

LogEntry make_log_entry(const engine::RenameResult& result);

// The compact line, without its line feed. Texts that are not UTF-8 are written in display form
// (each bad byte as U+FFFD).
Result<std::string> serialize_log_entry(const LogEntry& entry);
Json to_json(const LogEntry& entry);
Json to_json(const std::vector<LogEntry>& entries);

// One line as the reader takes it; nothing when it is not a valid entry.
std::optional<LogEntry> parse_log_line(std::string_view line);

// Whole lines in few writes, on a file opened for appending. Lines that find no room on the
// disk (ENOSPC, EDQUOT) are kept in memory, the newest few thousand, and written first by the
// next append to the same path, which may have no results of its own; the failure says how many
// are kept and how many older ones had to be dropped.
Status append_rename_results(const std::string& path,
                             const std::vector<engine::RenameResult>& results);

// The last `limit` valid entries, newest first. A line that is not an entry (not UTF-8, cut short,
// of an unknown format) is passed over.
Result<std::vector<LogEntry>> read_recent_logs(const std::string& path, uint64_t limit);

}  // namespace daon::state
