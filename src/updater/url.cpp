/*
 * Extracts a URL's scheme by letting libcurl parse the text, so what counts as an absolute URL is
 * libcurl's judgement, and its error text is passed on.
 */
#include "updater/url.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <memory>

namespace daon::updater {
namespace {

struct UrlDeleter {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};

}  // namespace

Result<std::string> url_scheme(std::string_view url) {
  std::unique_ptr<CURLU, UrlDeleter> handle(curl_url());
  if (!handle) return fail("out of memory");
  // The parser reads a C string: text after an embedded NUL would be silently dropped.
  if (url.find('\0') != std::string_view::npos) return fail("the URL contains a NUL character");
  std::string text(url);
  CURLUcode code =
      curl_url_set(handle.get(), CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME);
  if (code != CURLUE_OK) return fail(curl_url_strerror(code));
  char* scheme = nullptr;
  code = curl_url_get(handle.get(), CURLUPART_SCHEME, &scheme, 0);
  if (code != CURLUE_OK) return fail(curl_url_strerror(code));
  // The string from curl_url_get belongs to the caller, so it is copied before curl_free releases
  // it.
  std::string result(scheme);
  curl_free(scheme);
  std::transform(result.begin(), result.end(), result.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return result;
}

}  // namespace daon::updater
