/*
 * Supplies the Linux opener as an argument list, program first.
 */
#include "shell/url_opener.h"

namespace daon::shell {

std::vector<std::string> url_opener_command(const std::string& address) {
  return {"xdg-open", address};
}

}  // namespace daon::shell
