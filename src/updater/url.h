#pragma once

#include <string>
#include <string_view>

#include "support/expected.h"

namespace daon::updater {

// The lower-case scheme of an absolute URL, or the URL parser's complaint.
Result<std::string> url_scheme(std::string_view url);

}  // namespace daon::updater
