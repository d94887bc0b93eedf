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
  if (!info || info->type == fs::FileType::directory || !has_parent(*path)) {
    return OperandTarget{std::move(*path), std::nullopt};
  }
  return OperandTarget{parent_path(*path), std::string(file_name(*path))};
}

SkipCollector::SkipCollector(bool keep_going) {
  listener_.keep_going = keep_going;
  listener_.skipped = [this](const engine::SkippedEntry& skipped) {
    if (skipped.why == engine::SkippedEntry::Why::name_not_utf8) {
      names_not_utf8_.push_back(skipped.path);
      return;
    }
    print_error(fmt::format("skipped unreadable folder {}: {}", skipped.path, skipped.reason));
    unreadable_.push_back(skipped);
  };
}

void SkipCollector::add_counts(SkippedCounts& counts) const {
  counts.unreadable_folders += unreadable_.size();
  counts.names_not_utf8 += names_not_utf8_.size();
}

void SkipCollector::keep_only(const OperandTarget& target) {
  if (!target.only_entry) return;
  const std::string path = join_path(target.folder, *target.only_entry);
  std::erase_if(names_not_utf8_, [&](const std::string& name) { return name != path; });
}

void print_names_not_utf8(const SkipCollector& skips, const OperandTarget& target,
                          std::string_view given, bool several, bool color) {
  for (const auto& path : skips.names_not_utf8()) {
    const std::string shown = target.shown(path, given, several);
    ResultLine line;
    line.status = LineNote::skipped;
    line.path = shown;
    line.reason = "name is not UTF-8";
    print_line(stdout, format_result_line(line, color));
  }
}

int usage_error(std::string_view command, std::string_view message) {
  std::fputs(fmt::format("daongyeol-cli {}: {}\nrun 'daongyeol-cli {} --help' for usage\n", command,
                         message, command)
                 .c_str(),
             stderr);
  return 2;
}

}  // namespace daon::cli
