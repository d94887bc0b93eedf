#include "support/os_error.h"

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

namespace daon {

std::string os_error_text(int error_number) {
  char buffer[256];
  // GNU strerror_r may return a static string instead of filling the buffer.
  const char* description = strerror_r(error_number, buffer, sizeof buffer);
  return fmt::format("{} (os error {})", description, error_number);
}

std::string last_os_error_text() { return os_error_text(errno); }

}  // namespace daon
