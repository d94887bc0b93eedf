#pragma once

#include <string>
#include <string_view>
#include <tl/expected.hpp>

#include "support/json.h"

namespace daon {

// How deep JSON from outside the program may nest: far beyond any record it carries, and low
// enough that nothing which walks a value recursively can run out of stack.
inline constexpr int kMaxJsonNesting = 64;

struct JsonInputError {
  enum class Kind { syntax, too_deep } kind = Kind::syntax;
  std::string text;  // the parser's own message, or "nesting deeper than 64 levels"
  // A syntax error's place: the byte (counted from 1) at which the parser stopped; 0 if unknown.
  size_t byte = 0;
  // When too deep: the value with every array or object beyond the limit left out, to tell
  // whom to answer.
  Json outline;
};

// Parses JSON text from outside the program (command arguments, bridge messages); nesting beyond
// kMaxJsonNesting is refused while parsing, before the value is built and without recursion.
tl::expected<Json, JsonInputError> parse_json_input(std::string_view text);

}  // namespace daon
