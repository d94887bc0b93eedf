/*
 * Performs one blocking GET with libcurl and hands the response to a ResponseSink piece by piece
 * instead of collecting it. A Transfer on http_get's stack links the callbacks: on_header notes
 * the length, on_body passes the head and then the pieces, and the sink can decline the body or
 * fail. http_get then tells these two endings from libcurl's own errors. An HTTP error status such
 * as 404 counts as a completed request, and its code is returned to the caller.
 */
#include "updater/http_client.h"

#include <curl/curl.h>
#include <fmt/format.h>

#include <cctype>
#include <limits>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string_view>
#include <utility>

#include "support/path_text.h"

namespace daon::updater {
namespace {

// Transfers that make no progress for this long are given up; connecting has its own bound.
constexpr long kStallSeconds = 120;
constexpr long kConnectSeconds = 60;
constexpr long kMaxRedirects = 10;

// curl_global_init must have run before handles are used, and call_once makes concurrent first
// requests wait for it. If it throws, the flag stays unset and the next request tries again.
void ensure_curl() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
      throw std::runtime_error("libcurl could not be initialised");
    }
  });
}

struct EasyDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct ListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

std::string_view trim_header_space(std::string_view text) {
  constexpr std::string_view kSpace = " \t\r\n";
  size_t start = text.find_first_not_of(kSpace);
  if (start == std::string_view::npos) return {};
  return text.substr(start, text.find_last_not_of(kSpace) - start + 1);
}

// State the two callbacks share through their user pointer; it has to outlive curl_easy_perform.
struct Transfer {
  CURL* handle = nullptr;
  ResponseSink* sink = nullptr;
  // Raw text from the latest response in a redirect chain; parsed only when the head is built.
  std::optional<std::string> content_length_header;
  bool head_delivered = false;
  bool body_declined = false;
  std::optional<std::string> sink_error;

  ResponseHead head() const {
    long status = 0;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
    ResponseHead result{status, std::nullopt};
    if (content_length_header) result.content_length = content_length_value(*content_length_header);
    return result;
  }

  // False ends the transfer.
  bool deliver_head() {
    // Each body piece comes through here, yet on_head runs at most once; later calls just repeat
    // whether the body was declined.
    if (head_delivered) return !body_declined;
    head_delivered = true;
    auto wanted = sink->on_head(head());
    if (!wanted) {
      sink_error = wanted.error();
      return false;
    }
    body_declined = !*wanted;
    return *wanted;
  }
};

size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  std::string_view line(data, size * count);
  // Every response of a redirect chain starts with its status line.
  if (line.starts_with("HTTP/")) transfer->content_length_header.reset();
  if (auto colon = line.find(':'); colon != std::string_view::npos) {
    // When a response repeats the header, the first value is kept.
    if (iequals(line.substr(0, colon), "content-length") && !transfer->content_length_header) {
      transfer->content_length_header = std::string(trim_header_space(line.substr(colon + 1)));
    }
  }
  return size * count;
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  // Returning less than was offered makes libcurl stop with CURLE_WRITE_ERROR; http_get tells the
  // reasons apart by sink_error and body_declined.
  if (!transfer->deliver_head()) return 0;
  if (auto status = transfer->sink->on_piece(std::string_view(data, size * count)); !status) {
    transfer->sink_error = status.error();
    return 0;
  }
  return size * count;
}

// curl_easy_setopt is variadic and does not convert to the type an option expects, so numbers have
// to arrive as long. Taking Value by value turns arrays and functions into pointers.
template <class Value>
void set_option(CURL* handle, CURLoption option, Value value) {
  if (curl_easy_setopt(handle, option, value) != CURLE_OK) {
    throw std::logic_error(fmt::format("libcurl refused option {}", static_cast<int>(option)));
  }
}

}  // namespace

Result<long> http_get(const HttpRequest& request, ResponseSink& sink) {
  ensure_curl();
  std::unique_ptr<CURL, EasyDeleter> handle(curl_easy_init());
  if (!handle) return fail("failed to start an HTTP request: out of memory");
  CURL* curl = handle.get();

  std::unique_ptr<curl_slist, ListDeleter> headers(
      curl_slist_append(nullptr, fmt::format("Accept: {}", request.accept).c_str()));
  char error_buffer[CURL_ERROR_SIZE] = {};
  Transfer transfer;
  transfer.handle = curl;
  transfer.sink = &sink;

  set_option(curl, CURLOPT_URL, request.url.c_str());
  set_option(curl, CURLOPT_HTTPGET, 1L);
  // libcurl copies strings but not this list, so headers must live until the transfer ends.
  set_option(curl, CURLOPT_HTTPHEADER, headers.get());
  set_option(curl, CURLOPT_USERAGENT, request.user_agent.c_str());
  set_option(curl, CURLOPT_PROTOCOLS_STR, request.protocols.c_str());
  // Redirects get the same protocol list as the first request, so a server cannot move the
  // transfer to a protocol outside it.
  set_option(curl, CURLOPT_REDIR_PROTOCOLS_STR, request.protocols.c_str());
  set_option(curl, CURLOPT_FOLLOWLOCATION, 1L);
  set_option(curl, CURLOPT_MAXREDIRS, kMaxRedirects);
  set_option(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  set_option(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  if (request.ca_file) set_option(curl, CURLOPT_CAINFO, request.ca_file->c_str());
  // Keeps libcurl from using signals for its timeouts, as those would affect the whole process,
  // other threads included.
  set_option(curl, CURLOPT_NOSIGNAL, 1L);
  set_option(curl, CURLOPT_CONNECTTIMEOUT, kConnectSeconds);
  // The pair ends a transfer that stays below 1 byte per second for 120 seconds. No total limit is
  // set, so a slow download that keeps moving may take as long as it needs.
  set_option(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
  set_option(curl, CURLOPT_LOW_SPEED_TIME, kStallSeconds);
  set_option(curl, CURLOPT_ERRORBUFFER, error_buffer);
  set_option(curl, CURLOPT_HEADERFUNCTION, on_header);
  set_option(curl, CURLOPT_HEADERDATA, &transfer);
  set_option(curl, CURLOPT_WRITEFUNCTION, on_body);
  set_option(curl, CURLOPT_WRITEDATA, &transfer);

  CURLcode code = curl_easy_perform(curl);
  // Checked first, since libcurl only knows that a callback stopped it and would hide the sink's
  // own message.
  if (transfer.sink_error) return fail(*transfer.sink_error);
  if (code == CURLE_WRITE_ERROR && transfer.body_declined) return transfer.head().status;
  if (code != CURLE_OK) {
    std::string detail = error_buffer[0] != '\0' ? error_buffer : curl_easy_strerror(code);
    return fail(
        display_path(fmt::format("error sending request for url ({}): {}", request.url, detail)));
  }
  // With an empty body on_body may not have run, so the head is delivered here; otherwise this
  // repeats the earlier answer.
  if (!transfer.deliver_head() && transfer.sink_error) return fail(*transfer.sink_error);
  return transfer.head().status;
}

std::optional<uint64_t> content_length_value(std::string_view value) {
  for (char c : value) {
    auto byte = static_cast<unsigned char>(c);
    if (!(byte == '\t' || (byte >= 0x20 && byte < 0x7f))) return std::nullopt;
  }
  // A leading plus is accepted: "+42" gives 42, while "+" alone and an empty value give nothing.
  if (value.starts_with('+')) value.remove_prefix(1);
  if (value.empty()) return std::nullopt;
  uint64_t number = 0;
  for (char c : value) {
    if (c < '0' || c > '9') return std::nullopt;
    auto digit = static_cast<uint64_t>(c - '0');
    // Tests before multiplying. At 1844674407370955161 a next digit of 5 gives exactly the largest
    // 64-bit value and passes, while 6 is refused.
    if (number > (std::numeric_limits<uint64_t>::max() - digit) / 10) return std::nullopt;
    number = number * 10 + digit;
  }
  return number;
}

// The reason phrases of the status codes a server may answer with.
constexpr std::pair<long, std::string_view> kReasonPhrases[] = {
    {100, "Continue"},
    {101, "Switching Protocols"},
    {102, "Processing"},
    {200, "OK"},
    {201, "Created"},
    {202, "Accepted"},
    {203, "Non Authoritative Information"},
    {204, "No Content"},
    {205, "Reset Content"},
    {206, "Partial Content"},
    {207, "Multi-Status"},
    {208, "Already Reported"},
    {226, "IM Used"},
    {300, "Multiple Choices"},
    {301, "Moved Permanently"},
    {302, "Found"},
    {303, "See Other"},
    {304, "Not Modified"},
    {305, "Use Proxy"},
    {307, "Temporary Redirect"},
    {308, "Permanent Redirect"},
    {400, "Bad Request"},
    {401, "Unauthorized"},
    {402, "Payment Required"},
    {403, "Forbidden"},
    {404, "Not Found"},
    {405, "Method Not Allowed"},
    {406, "Not Acceptable"},
    {407, "Proxy Authentication Required"},
    {408, "Request Timeout"},
    {409, "Conflict"},
    {410, "Gone"},
    {411, "Length Required"},
    {412, "Precondition Failed"},
    {413, "Payload Too Large"},
    {414, "URI Too Long"},
    {415, "Unsupported Media Type"},
    {416, "Range Not Satisfiable"},
    {417, "Expectation Failed"},
    {418, "I'm a teapot"},
    {421, "Misdirected Request"},
    {422, "Unprocessable Entity"},
    {423, "Locked"},
    {424, "Failed Dependency"},
    {426, "Upgrade Required"},
    {428, "Precondition Required"},
    {429, "Too Many Requests"},
    {431, "Request Header Fields Too Large"},
    {451, "Unavailable For Legal Reasons"},
    {500, "Internal Server Error"},
    {501, "Not Implemented"},
    {502, "Bad Gateway"},
    {503, "Service Unavailable"},
    {504, "Gateway Timeout"},
    {505, "HTTP Version Not Supported"},
    {506, "Variant Also Negotiates"},
    {507, "Insufficient Storage"},
    {508, "Loop Detected"},
    {510, "Not Extended"},
    {511, "Network Authentication Required"},
};

// Codes missing from the table keep their number and get a fixed marker in place of the phrase;
// 404 gives "404 Not Found".
std::string status_text(long status) {
  for (const auto& [code, reason] : kReasonPhrases) {
    if (code == status) return fmt::format("{} {}", status, reason);
  }
  return fmt::format("{} <unknown status code>", status);
}

}  // namespace daon::updater
