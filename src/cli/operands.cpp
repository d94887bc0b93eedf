/*
 * Turns PATH operands into absolute paths, and the paths of results back into the short form shown
 * to the user. Resolving first makes the path absolute by text alone, then looks at the disk and
 * tries the other Unicode form if nothing is there.
 */
#include "cli/operands.h"

#include <fmt/format.h>

#include <cerrno>

#include "cli/other_form.h"
#include "cli/report.h"
#include "cli/terminal_text.h"
#include "support/fs.h"
#include "support/given_path.h"
#include "support/path_text.h"

namespace daon::cli {

// With working folder /home/u, "./a//b/" becomes /home/u/a/b. For "/" every component is dropped,
// hence the fallback at the end.
Result<std::string> absolute_operand(std::string_view operand) {
  if (auto given = check_given_path(operand); !given) return fail(std::move(given.error()));
  std::string joined;
  if (operand.starts_with('/')) {
    joined = operand;
  } else {
    auto working = fs::current_directory();
    if (!working) {
      return fail(fmt::format("failed to find the working folder: {}", working.error().text()));
    }
    joined = join_path(*working, operand);
  }
  std::string absolute;
  for (std::string_view component : path_components(joined)) {
    if (component == "/" || component == "." || component.empty()) continue;
    absolute += '/';
    absolute += component;
  }
  return absolute.empty() ? std::string("/") : absolute;
}

Result<std::string> resolve_operand(std::string_view operand) {
  auto absolute = absolute_operand(operand);
  if (!absolute) return absolute;
  auto info = fs::stat_path(*absolute, fs::Links::no_follow);
  // Only a missing path is worth a second try; with another error the path is returned as typed.
  // Links are not followed, so a dangling link counts as existing.
  if (info || info.error().code != ENOENT) return absolute;
  auto other = path_in_other_form(*absolute);
  if (!other) return absolute;
  print_error(
      fmt::format("{} does not exist; using {}, whose names differ only in their Unicode "
                  "normalization form (NFC or NFD)",
                  operand, *other));
  return std::move(*other);
}

std::string shown_path(std::string_view path, std::string_view folder, std::string_view given,
                       bool several_folders) {
  const std::string_view relative = relative_to(path, folder);
  // A relative path starting at the same character as `path` had no folder cut off, so `given`
  // must not be put in front. Otherwise, with folder /w/d given as "d", /w/d/a/x is shown as
  // "d/a/x" among several folders and as "a/x" alone.
  if (!several_folders || relative.data() == path.data()) return std::string(relative);
  return join_path(given, relative);
}

}  // namespace daon::cli
