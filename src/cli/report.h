#pragma once

#include <array>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "engine/plan/scan.h"
#include "engine/records.h"
#include "support/json.h"

namespace daon::cli {

// What the command line says of an entry that has no rename result: a target only planned, or a
// name passed over.
enum class LineNote { planned, skipped };
constexpr std::array<std::string_view, 2> enum_texts(LineNote) { return {"planned", "skipped"}; }

// One result as a line, the same for scan, normalize and watch:
//   "{status} {path} → {final name}", folders with a trailing "/", a failure's reason after ": ".
// The path is shown relative to the folder that was given; names are escaped for the terminal;
// with colour, collisions stand out in yellow and failures in red.
struct ResultLine {
  using Status = std::variant<engine::RenameStatus, LineNote>;
  Status status = LineNote::planned;
  std::string_view path;
  bool is_folder = false;
  std::string_view final_name;
  std::optional<std::string_view> reason;
  bool collision = false;
};
std::string format_result_line(const ResultLine& line, bool color);

ResultLine line_of(const engine::ScanTarget& target, std::string_view shown_path);
ResultLine line_of(const engine::RenameResult& result, std::string_view shown_path);

// What a run passed over, kept for its summary and for the listings that ask for it.
struct SkippedCounts {
  size_t unreadable_folders = 0;
  size_t names_not_utf8 = 0;
  size_t working_trees = 0;
  size_t too_deep_folders = 0;
  size_t names_left_alone = 0;  // decomposed names kept by rule: temporary or hidden
};

// Summaries for people, without a line feed.
std::string plan_summary(size_t targets, size_t collisions, const SkippedCounts& skipped);
std::string run_summary(const std::vector<engine::RenameResult>& results, bool dry_run,
                        const SkippedCounts& skipped);

// The failed record of a folder that could not be read, as --json lists it beside the results.
engine::RenameResult unreadable_folder_result(const engine::SkippedEntry& skipped);

// One line of text on a stream, written and flushed at once.
void print_line(std::FILE* out, std::string_view line);

// The value as one compact JSON line.
void print_json(std::FILE* out, const Json& value);

// A runtime error for people: "daongyeol-cli: {text}", escaped, on standard error.
void print_error(std::string_view text);

}  // namespace daon::cli
