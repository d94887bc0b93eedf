#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace daon {

// Paths travel as raw bytes (std::string); only names are ever composed.

bool is_valid_utf8(std::string_view text);

// Whether every byte is below 0x80.
bool is_ascii(std::string_view text);

// The path as shown to people: bytes that are not valid UTF-8 become U+FFFD.
std::string display_path(std::string_view path);

// Ordinary path joining: one "/" between, none added after a trailing "/" or to an empty base;
// an absolute `name` replaces the base.
std::string join_path(std::string_view base, std::string_view name);

// The joined path as its pieces, for writers that copy them out without building the text:
// `base`, then "/" when `slash`, then `name`.
struct JoinedPathParts {
  std::string_view base;
  bool slash = false;
  std::string_view name;
};
JoinedPathParts join_path_parts(std::string_view base, std::string_view name);

// The last component, ignoring trailing "/" and "." components; empty for a root or "..".
std::string_view file_name(std::string_view path);

// The path without its last component; empty when there is none (a root, or a bare name has
// the empty parent "").
bool has_parent(std::string_view path);
std::string parent_path(std::string_view path);

// Components as the comparison of paths sees them: repeated and trailing "/" and "." components
// other than a leading one do not count; ".." counts like any other component.
std::vector<std::string_view> path_components(std::string_view path);

// Byte-exact comparison by components.
bool same_path(std::string_view a, std::string_view b);

// A key that is equal for paths that are the same by components, for hash tables.
std::string path_key(std::string_view path);

// The keys of the path whose key is `key` and of every path above it, from the top down: each is
// a prefix of `key` (a key closes every component with a terminator).
template <typename Visit>
void for_each_key_up(std::string_view key, Visit visit) {
  for (size_t end = 0; end < key.size(); ++end) {
    if (key[end] == '\0') visit(key.substr(0, end + 1));
  }
}

}  // namespace daon
