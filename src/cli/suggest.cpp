/*
 * Finds the likely word behind a misspelled one and turns a byte position into a line and column,
 * both for use in error messages. did_you_mean words the answer of nearest_word, which compares
 * the word with each candidate by edit_distance.
 */
#include "cli/suggest.h"

#include <fmt/format.h>

#include <algorithm>

namespace daon::cli {

namespace {

// The optimal string alignment distance: insertions, deletions, substitutions and swaps of two
// neighbouring letters, each counting one.
size_t edit_distance(std::string_view a, std::string_view b) {
  // d[i][j] is the distance between the first i letters of a and the first j of b, so row and
  // column 0 count pure deletions and insertions.
  std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
  for (size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
      // A swap counts one instead of two substitutions: "sacn" reaches "scan" with distance 1.
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
      }
    }
  }
  return d[a.size()][b.size()];
}

}  // namespace

std::optional<std::string> nearest_word(std::string_view word,
                                        const std::vector<std::string_view>& candidates) {
  // A word far longer than any candidate is no misspelling of one (and is not compared).
  if (word.empty() || word.size() > 64) return std::nullopt;
  const size_t allowed = word.size() <= 4 ? 1 : 2;
  std::optional<std::string_view> best;
  // Starts one above the limit, so the strict comparison below turns away candidates too far off.
  size_t best_distance = allowed + 1;
  bool tie = false;
  for (std::string_view candidate : candidates) {
    const size_t distance = edit_distance(word, candidate);
    if (distance < best_distance) {
      best = candidate;
      best_distance = distance;
      tie = false;
    } else if (distance == best_distance) {
      tie = true;
    }
  }
  // Distance 0 means the word is itself a candidate and needs no hint. A candidate listed twice
  // ties with itself and gives nothing.
  if (!best || tie || best_distance == 0) return std::nullopt;
  return std::string(*best);
}

std::string did_you_mean(std::string_view word, const std::vector<std::string_view>& candidates) {
  auto nearest = nearest_word(word, candidates);
  return nearest ? fmt::format("; did you mean '{}'?", *nearest) : std::string();
}

TextPlace place_of_byte(std::string_view text, size_t byte) {
  TextPlace place;
  const size_t end = std::min(byte == 0 ? 0 : byte - 1, text.size());
  for (size_t index = 0; index < end; ++index) {
    if (text[index] == '\n') {
      ++place.line;
      place.column = 1;
    } else if ((static_cast<unsigned char>(text[index]) & 0xC0) != 0x80) {
      ++place.column;  // the first byte of a character
    }
  }
  return place;
}

}  // namespace daon::cli
