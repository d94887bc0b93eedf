#pragma once

#include <string>
#include <tl/expected.hpp>

namespace daon {

// A fallible operation yields its value or the exact user-facing error text.
template <class T>
using Result = tl::expected<T, std::string>;

using Status = Result<void>;

inline tl::unexpected<std::string> fail(std::string text) {
  return tl::unexpected<std::string>(std::move(text));
}

}  // namespace daon
