/*
 * Turns the parsed command line of the folder commands into options and targets, and gathers what
 * a walk passes over. Each PATH becomes an OperandTarget, the collector's listener takes the
 * skipped entries during the walk, and the totals and --verbose lines are drawn from it
 * afterwards. For a single file, keep_only has to run after the walk but before add_counts and
 * print_names_not_utf8, or its neighbours' names are counted and printed too.
 */
#include "cli/folder_command.h"

#include <fmt/format.h>

#include "cli/operands.h"
#include "support/fs.h"
#include "support/path_text.h"

namespace daon::cli {

Result<FolderCommandOptions> folder_command_options(const ParsedOptions& parsed) {
  if (parsed.operands.empty()) return fail(std::string("expected at least one PATH"));
  auto color = parse_color_choice(parsed);
  if (!color) return fail(color.error());
  FolderCommandOptions options;
  options.paths = parsed.operands;
  options.recursive = !parsed.has("--no-recursive");
  options.json = parsed.has("--json");
  options.quiet = parsed.has("--quiet");
  options.verbose = parsed.has("--verbose");
  options.keep_going = parsed.has("--keep-going");
  // JSON output turns colour off whatever colour choice was given.
  options.color = !options.json && use_color(*color, stdout);
  return options;
}

std::string OperandTarget::shown(std::string_view path, std::string_view given,
                                 bool several) const {
  if (only_entry) return std::string(given);
  return shown_path(path, folder, given, several);
}

Result<OperandTarget> operand_target(std::string_view given) {
  auto path = resolve_operand(given);
  if (!path) return fail(std::move(path.error()));
  auto info = fs::stat_path(*path, fs::Links::follow);
  // Links are followed, so a link to a folder is walked as a folder, while a link to a file keeps
  // the link's own name and parent. "/tmp/a.txt" as a file becomes folder "/tmp" with only entry
  // "a.txt"; a path without a parent cannot be split this way.
  if (!info || info->type == fs::FileType::directory || !has_parent(*path)) {
    return OperandTarget{std::move(*path), std::nullopt};
  }
  return OperandTarget{parent_path(*path), std::string(file_name(*path))};
}

SkipCollector::SkipCollector(bool keep_going) {
  listener_.keep_going = keep_going;
  // The listener holds `this`, which is why the class cannot be copied: a copy's listener would
  // still fill the first object.
  listener_.skipped = [this](const engine::SkippedEntry& skipped) {
    using Why = engine::SkippedEntry::Why;
    // Cases that return have done their own noting; only an unreadable folder reaches the report
    // below the switch, where the whole entry is kept along with its reason.
    switch (skipped.why) {
      case Why::name_not_utf8:
        names_not_utf8_.push_back(skipped.path);
        return;
      case Why::left_alone:
        names_left_alone_.push_back(skipped.path);
        return;
      case Why::working_tree:
        print_error(fmt::format("skipped {}: {}", skipped.path, skipped.reason));
        ++working_trees_;
        return;
      case Why::too_deep:
        print_error(fmt::format("skipped folder {}: {}", skipped.path, skipped.reason));
        ++too_deep_;
        return;
      case Why::unreadable_folder:
        break;
    }
    print_error(fmt::format("skipped unreadable folder {}: {}", skipped.path, skipped.reason));
    unreadable_.push_back(skipped);
  };
}

// Adds to the counts instead of setting them, so one record can total several collectors.
void SkipCollector::add_counts(SkippedCounts& counts) const {
  counts.unreadable_folders += unreadable_.size();
  counts.names_not_utf8 += names_not_utf8_.size();
  counts.names_left_alone += names_left_alone_.size();
  counts.working_trees += working_trees_;
  counts.too_deep_folders += too_deep_;
}

// Compares full paths, so the walk must spell them as join_path does here. Unreadable folders,
// working trees and too-deep folders stay counted.
void SkipCollector::keep_only(const OperandTarget& target) {
  if (!target.only_entry) return;
  const std::string path = join_path(target.folder, *target.only_entry);
  const auto other = [&](const std::string& name) { return name != path; };
  std::erase_if(names_not_utf8_, other);
  std::erase_if(names_left_alone_, other);
}

void print_names_not_utf8(const SkipCollector& skips, const OperandTarget& target,
                          std::string_view given, bool several, bool color) {
  auto print = [&](const std::vector<std::string>& paths, std::string_view reason) {
    for (const auto& path : paths) {
      const std::string shown = target.shown(path, given, several);  // the line only views it
      ResultLine line;
      line.status = LineNote::skipped;
      line.path = shown;
      line.reason = reason;
      print_line(stdout, format_result_line(line, color));
    }
  };
  print(skips.names_not_utf8(), "name is not UTF-8");
  print(skips.names_left_alone(), "left alone: temporary or hidden");
}

int usage_error(std::string_view command, std::string_view message) {
  std::fputs(fmt::format("daongyeol-cli {}: {}\nrun 'daongyeol-cli {} --help' for usage\n", command,
                         message, command)
                 .c_str(),
             stderr);
  return 2;
}

}  // namespace daon::cli
