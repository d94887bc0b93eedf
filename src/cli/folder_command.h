#pragma once

#include <cstdio>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "cli/options.h"
#include "cli/report.h"
#include "engine/plan/scan.h"

namespace daon::cli {

// The options scan and normalize share, and the folders they were given.
struct FolderCommandOptions {
  std::vector<std::string> paths;  // as given
  bool recursive = true;
  bool json = false;
  bool quiet = false;
  bool verbose = false;
  bool keep_going = false;
  bool color = false;  // of the result lines on standard output
};

inline const std::set<std::string_view> kFolderCommandFlags = {
    "--no-recursive", "--json", "--help", "--quiet", "--verbose", "--keep-going"};

// Fails with the usage error's text; `parsed` has been checked for --help by the caller.
Result<FolderCommandOptions> folder_command_options(const ParsedOptions& parsed);

// What a PATH operand of scan and normalize names: a folder to walk, or a file, which is its own
// only target, planned in its folder's listing (the folder is not walked further).
struct OperandTarget {
  std::string folder;                     // absolute
  std::optional<std::string> only_entry;  // the file's name, when a file was given

  // How a result's path is shown: below the folder as shown_path does; a file as it was given.
  std::string shown(std::string_view path, std::string_view given, bool several) const;
};

// The operand resolved (see resolve_operand); a path that cannot be inspected is taken for a
// folder, so that the scan reports why it cannot be read.
Result<OperandTarget> operand_target(std::string_view given);

// What one folder's walk passed over: unreadable subfolders, working trees and folders too deep
// are reported on standard error as they are found; names that are not UTF-8 and decomposed
// names left alone by rule (hidden or temporary) are kept for --verbose.
class SkipCollector {
 public:
  explicit SkipCollector(bool keep_going);
  SkipCollector(const SkipCollector&) = delete;
  SkipCollector& operator=(const SkipCollector&) = delete;
  const engine::SkipListener& listener() const { return listener_; }
  const std::vector<engine::SkippedEntry>& unreadable() const { return unreadable_; }
  const std::vector<std::string>& names_not_utf8() const { return names_not_utf8_; }
  const std::vector<std::string>& names_left_alone() const { return names_left_alone_; }
  void add_counts(SkippedCounts& counts) const;
  // Forgets the names noted other than a given file's own (its folder was listed).
  void keep_only(const OperandTarget& target);

 private:
  engine::SkipListener listener_;
  std::vector<engine::SkippedEntry> unreadable_;
  std::vector<std::string> names_not_utf8_;
  std::vector<std::string> names_left_alone_;
  size_t working_trees_ = 0;
  size_t too_deep_ = 0;
};

// The --verbose lines of names not UTF-8 and of names left alone, on standard output.
void print_names_not_utf8(const SkipCollector& skips, const OperandTarget& target,
                          std::string_view given, bool several, bool color);

// A usage error of `command`: the message and a pointer to its help, exit status 2.
int usage_error(std::string_view command, std::string_view message);

}  // namespace daon::cli
