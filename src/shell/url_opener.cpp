/*
 * Hands the address to the platform's opener command; success means only that the tool was
 * started.
 */
#include "shell/url_opener.h"

#include "shell/child_process.h"

namespace daon::shell {

Status open_url(const std::string& address) {
  auto started = start_detached(url_opener_command(address));
  if (!started) return fail("failed to open " + address + ": " + started.error());
  return {};
}

}  // namespace daon::shell
