/*
 * Parses JSON text with a nesting limit enforced from the parser's callback, and turns the
 * library's exceptions into returned errors.
 */
#include "support/json_input.h"

#include <fmt/format.h>

namespace daon {

tl::expected<Json, JsonInputError> parse_json_input(std::string_view text) {
  bool too_deep = false;
  // The depth is the number of arrays and objects around the event.
  auto limit_nesting = [&too_deep](int depth, Json::parse_event_t event, Json&) {
    const bool opens =
        event == Json::parse_event_t::object_start || event == Json::parse_event_t::array_start;
    // The outermost value opens at depth 0, so the 64th level opens at depth 63 and passes, while
    // a 65th is dropped and parsing goes on.
    if (opens && depth >= kMaxJsonNesting) {
      too_deep = true;
      return false;
    }
    return true;
  };
  try {
    Json value = Json::parse(text.begin(), text.end(), limit_nesting);
    // Reached only when the whole text parsed: a syntax error after the deep part throws and wins
    // over too_deep.
    if (!too_deep) return value;
    return tl::unexpected(JsonInputError{
        JsonInputError::Kind::too_deep,
        fmt::format("nesting deeper than {} levels", kMaxJsonNesting), 0, std::move(value)});
  } catch (const Json::parse_error& error) {
    return tl::unexpected(
        JsonInputError{JsonInputError::Kind::syntax, error.what(), error.byte, {}});
  } catch (const Json::exception& error) {
    // A number too large for a double, such as 1e999, throws out_of_range, which carries no byte
    // position.
    return tl::unexpected(JsonInputError{JsonInputError::Kind::syntax, error.what(), 0, {}});
  }
}

}  // namespace daon
