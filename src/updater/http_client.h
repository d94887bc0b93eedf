#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "support/expected.h"

namespace daon::updater {

// What a request learns before its body: the final response's status and its Content-Length
// header read by the rule of `content_length_value`.
struct ResponseHead {
  long status = 0;
  std::optional<uint64_t> content_length;
};

// Receives one response. `on_head` comes once, before the first piece of the body (or after the
// transfer when there is none); it answers whether the body is wanted. An error from either call
// ends the transfer with that error.
class ResponseSink {
 public:
  virtual ~ResponseSink() = default;
  virtual Result<bool> on_head(const ResponseHead& head) = 0;
  virtual Status on_piece(std::string_view piece) = 0;
};

struct HttpRequest {
  std::string url;
  std::string accept;
  std::string user_agent;
  std::string protocols;               // curl's protocol list, also for redirects: "https"
  std::optional<std::string> ca_file;  // trust anchors in place of the system's bundle
};

// GET with certificate and host-name checks always on, following redirects. Answers the final
// status; a transport failure (connection, TLS, stalled transfer) is an error naming the URL.
Result<long> http_get(const HttpRequest& request, ResponseSink& sink);

// A Content-Length value counts only as visible ASCII with an optional "+" and decimal digits
// that fit 64 bits.
std::optional<uint64_t> content_length_value(std::string_view header_value);

// "404 Not Found"; "599 <unknown status code>" for a code without a standard reason.
std::string status_text(long status);

}  // namespace daon::updater
