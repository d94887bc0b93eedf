/*
 * Builds the text that commands show: result lines, summaries and error messages, along with the
 * functions that write them out. Planned targets and finished results are both brought into one
 * line type, so a single formatter serves them. Names and reasons are kept raw until they are
 * formatted or printed, where they are escaped for the terminal.
 */
#include "cli/report.h"

#include <fmt/format.h>

#include "support/json_text.h"
#include "support/path_text.h"
#include "support/terminal_escape.h"

namespace daon::cli {

namespace {

// A minimum, not a limit: a longer status word is not cut but pushes the path to the right.
constexpr size_t kStatusWidth = 9;
constexpr std::string_view kYellow = "\033[33m";
constexpr std::string_view kRed = "\033[31m";
constexpr std::string_view kReset = "\033[0m";

std::string plural(size_t count, std::string_view one, std::string_view many) {
  return fmt::format("{} {}", count, count == 1 ? one : many);
}

// Empty when all counts are zero, so it can be appended to any summary. Two unreadable folders and
// one bad name give "; skipped 2 unreadable folders, 1 name not UTF-8". Names left alone form a
// clause of their own after that.
std::string skipped_part(const SkippedCounts& skipped) {
  std::vector<std::string> parts;
  if (skipped.unreadable_folders > 0) {
    parts.push_back(plural(skipped.unreadable_folders, "unreadable folder", "unreadable folders"));
  }
  if (skipped.names_not_utf8 > 0) {
    parts.push_back(plural(skipped.names_not_utf8, "name", "names") + " not UTF-8");
  }
  if (skipped.working_trees > 0) {
    parts.push_back(plural(skipped.working_trees, "working tree", "working trees"));
  }
  if (skipped.too_deep_folders > 0) {
    parts.push_back(plural(skipped.too_deep_folders, "folder", "folders") + " too deep");
  }
  std::string text;
  if (!parts.empty()) text = fmt::format("; skipped {}", fmt::join(parts, ", "));
  if (skipped.names_left_alone > 0) {
    text += "; " + plural(skipped.names_left_alone, "name", "names") +
            " left alone: temporary or hidden";
  }
  return text;
}

}  // namespace

std::string format_result_line(const ResultLine& line, bool color) {
  const std::string_view status_text =
      std::visit([](auto status) { return text_of(status); }, line.status);
  // Padded before colouring, because the escape sequences would otherwise count towards the width
  // and the columns would no longer line up.
  std::string status = fmt::format("{:<{}}", status_text, kStatusWidth);
  if (color) {
    // Failure is tested first, so a failed entry that also had a collision is red, not yellow.
    if (line.status == ResultLine::Status(engine::RenameStatus::failed)) {
      status = fmt::format("{}{}{}", kRed, status, kReset);
    } else if (line.collision || line.status == ResultLine::Status(LineNote::skipped)) {
      status = fmt::format("{}{}{}", kYellow, status, kReset);
    }
  }
  const std::string_view slash = line.is_folder ? "/" : "";
  std::string text = fmt::format("{} {}{}", status, escape_for_terminal(line.path), slash);
  // Only the last name changes in a rename, so the right side is a bare name: "sub/x → y". An
  // empty final name leaves the arrow out.
  if (!line.final_name.empty()) {
    text += fmt::format(" \u2192 {}{}", escape_for_terminal(line.final_name), slash);
  }
  if (line.reason) text += ": " + escape_for_terminal(*line.reason);
  return text;
}

// For a planned entry the status is derived from the collision mark; the overload for finished
// results takes it over from the run.
ResultLine line_of(const engine::ScanTarget& target, std::string_view shown_path) {
  ResultLine line;
  if (target.collision) {
    line.status = engine::RenameStatus::collision;
  } else {
    line.status = LineNote::planned;
  }
  line.path = shown_path;
  line.is_folder = target.kind == engine::EntryKind::directory;
  line.final_name = target.final_name;
  line.collision = target.collision;
  return line;
}

ResultLine line_of(const engine::RenameResult& result, std::string_view shown_path) {
  ResultLine line;
  line.status = result.status;
  line.path = shown_path;
  line.is_folder = result.kind == engine::EntryKind::directory;
  line.final_name = result.final_name;
  if (result.reason) line.reason = *result.reason;
  line.collision = result.collision;
  return line;
}

// The collisions are part of the targets, not added to them: 5 and 2 read "5 names to compose, 2
// with a numbered name".
std::string plan_summary(size_t targets, size_t collisions, const SkippedCounts& skipped) {
  std::string text = targets == 0 ? std::string("nothing to compose")
                                  : plural(targets, "name", "names") + " to compose";
  if (collisions > 0) text += fmt::format(", {} with a numbered name", collisions);
  return text + skipped_part(skipped);
}

std::string run_summary(const std::vector<engine::RenameResult>& results, bool dry_run,
                        const SkippedCounts& skipped) {
  std::string text;
  if (results.empty()) {
    text = "nothing to compose";
  } else if (dry_run) {
    text =
        plural(results.size(), "name", "names") + " would be composed (dry run, nothing renamed)";
  } else {
    // A collision counts as renamed too, since the entry did get a new name. Four results with one
    // collision and one failure read "3 names renamed (1 to a numbered name), 1 failed".
    size_t renamed = 0, collisions = 0, failed = 0;
    for (const auto& result : results) {
      if (result.status == engine::RenameStatus::failed) {
        ++failed;
      } else {
        ++renamed;
        if (result.status == engine::RenameStatus::collision) ++collisions;
      }
    }
    text = plural(renamed, "name", "names") + " renamed";
    if (collisions > 0) text += fmt::format(" ({} to a numbered name)", collisions);
    text += fmt::format(", {} failed", failed);
  }
  return text + skipped_part(skipped);
}

// Gives a skipped folder the shape of a failed rename, so that it can stand in the same JSON array
// as the real results. Nothing was renamed: there is no final path, and the final name repeats the
// original one.
engine::RenameResult unreadable_folder_result(const engine::SkippedEntry& skipped) {
  const std::string name(file_name(skipped.path));
  return engine::RenameResult{.status = engine::RenameStatus::failed,
                              .kind = engine::EntryKind::directory,
                              .original_path = skipped.path,
                              .final_path = std::nullopt,
                              .original_name = name,
                              .final_name = name,
                              .collision = false,
                              .reason = skipped.reason};
}

// The newline joins the text so that both go out in one write. Flushing each line keeps standard
// output and standard error in printing order when they share a terminal.
void print_line(std::FILE* out, std::string_view line) {
  std::string text(line);
  text += '\n';
  std::fwrite(text.data(), 1, text.size(), out);
  std::fflush(out);
}

void print_json(std::FILE* out, const Json& value) {
  JsonTextWriter writer(out);
  writer.value(value);
  writer.raw('\n');
  writer.flush();
}

// Escapes the whole message, so callers can put raw paths and operands into it.
void print_error(std::string_view text) {
  print_line(stderr, "daongyeol-cli: " + escape_for_terminal(text));
}

}  // namespace daon::cli
