#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace daon::cli {

// The candidate nearest to a misspelled word (`sacn` → `scan`): the fewest letters added, left
// out, changed or swapped with their neighbour, at most one for short words and two for longer
// ones. Nothing when none is that near, or when two are equally near.
std::optional<std::string> nearest_word(std::string_view word,
                                        const std::vector<std::string_view>& candidates);

// "; did you mean 'scan'?" for the nearest candidate; empty without one.
std::string did_you_mean(std::string_view word, const std::vector<std::string_view>& candidates);

// Where a byte of a text lies, counted from 1: its line and its column in characters.
struct TextPlace {
  size_t line = 1;
  size_t column = 1;
};
TextPlace place_of_byte(std::string_view text, size_t byte);

}  // namespace daon::cli
