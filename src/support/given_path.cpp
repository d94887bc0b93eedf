/*
 * Refuses empty or NUL-holding path text, judging the text alone without asking the file system;
 * the refusal quotes the path escaped.
 */
#include "support/given_path.h"

#include <fmt/format.h>

#include "support/terminal_escape.h"

namespace daon {

Status check_given_path(std::string_view path) {
  if (path.empty()) return fail(std::string("the path is empty ('.' names the working folder)"));
  if (path.find('\0') != std::string_view::npos) {
    return fail(fmt::format("the path {} holds a NUL byte", escape_for_terminal(path)));
  }
  return {};
}

}  // namespace daon
