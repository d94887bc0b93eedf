/*
 * Tests path bytes for ASCII and valid UTF-8, and joins, splits and compares paths purely as text,
 * without asking the file system. Names, comparison and hash keys are all taken from the list
 * path_components builds, so they agree on which slashes and dots count. The views handed back
 * point into the caller's text or at constant literals, so that text must outlive them.
 */
#include "support/path_text.h"

#include <unicode/utf8.h>

#include <cstdint>
#include <cstring>

#include "support/code_points.h"

namespace daon {

namespace {

constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";

// Trailing "/" and "." components do not count.
std::string_view trim_trailing(std::string_view path) {
  // Stopping at one character keeps a root: "///" ends as "/". "a/./" loses "/" and then "/.",
  // which leaves "a".
  while (path.size() > 1) {
    if (path.back() == '/') {
      path.remove_suffix(1);
    } else if (path.size() >= 2 && path.substr(path.size() - 2) == "/.") {
      path.remove_suffix(2);
    } else {
      break;
    }
  }
  return path;
}

constexpr uint64_t kHighBits = 0x8080808080808080ull;

uint64_t word_at(const char* bytes) {
  uint64_t word;
  // Copied rather than read through a cast pointer, because the bytes may start at any alignment.
  std::memcpy(&word, bytes, sizeof word);
  return word;
}

}  // namespace

bool is_ascii(std::string_view text) {
  // Eight bytes at a time: names are short, and most are ASCII.
  const char* bytes = text.data();
  const size_t size = text.size();
  uint64_t seen = 0;
  if (size < sizeof seen) {
    for (size_t at = 0; at < size; ++at) seen |= static_cast<unsigned char>(bytes[at]);
  } else {
    // The last word may overlap the one before it.
    seen = word_at(bytes + size - sizeof seen);
    // The last word is already in `seen`, so the loop stops before it: nine bytes read the word at
    // 1 and then the one at 0, and eight bytes need no pass here.
    for (size_t at = 0; at + sizeof seen < size; at += sizeof seen) seen |= word_at(bytes + at);
  }
  return (seen & kHighBits) == 0;
}

bool is_valid_utf8(std::string_view text) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  const auto length = static_cast<int32_t>(text.size());
  int32_t offset = 0;
  while (offset < length) {
    if (offset + 8 <= length && (word_at(text.data() + offset) & kHighBits) == 0) {
      offset += 8;
      continue;
    }
    const uint8_t lead = bytes[offset];
    if (lead < 0x80) {
      ++offset;
      continue;
    }
    // Hangul and most other scripts: a three-byte sequence whose lead byte allows every
    // continuation byte (E1..EC, EE..EF) needs no general decoding.
    if (offset + 3 <= length && lead >= 0xE1 && lead <= 0xEF && lead != 0xED &&
        (bytes[offset + 1] & 0xC0) == 0x80 && (bytes[offset + 2] & 0xC0) == 0x80) {
      // E0 and ED are left to U8_NEXT because their second byte has a narrower range: E0 80 80
      // would be an overlong form and ED A0 80 a surrogate.
      offset += 3;
      continue;
    }
    UChar32 c;
    U8_NEXT(bytes, offset, length, c);
    // U8_NEXT has moved `offset` past the sequence and makes `c` negative when it is ill-formed.
    if (c < 0) return false;
  }
  return true;
}

std::string display_path(std::string_view path) {
  if (is_ascii(path)) return std::string(path);
  std::string shown;
  // Only a first guess: a replacement takes three bytes, so a path with invalid bytes may outgrow
  // it.
  shown.reserve(path.size());
  for_each_code_point(path, [&](UChar32 c, std::string_view bytes) {
    shown += c < 0 ? kReplacementCharacter : bytes;
    return true;
  });
  return shown;
}

JoinedPathParts join_path_parts(std::string_view base, std::string_view name) {
  if (!name.empty() && name.front() == '/') return {{}, false, name};
  // An empty name still gets the slash: "a" and "" join to "a/", while "" and "a" give "a".
  return {base, !base.empty() && base.back() != '/', name};
}

std::string join_path(std::string_view base, std::string_view name) {
  const JoinedPathParts parts = join_path_parts(base, name);
  std::string joined;
  joined.reserve(parts.base.size() + 1 + parts.name.size());
  joined += parts.base;
  if (parts.slash) joined += '/';
  joined += parts.name;
  return joined;
}

std::vector<std::string_view> path_components(std::string_view path) {
  std::vector<std::string_view> components;
  size_t position = 0;
  if (!path.empty() && path.front() == '/') {
    components.push_back("/");
    position = 1;
  } else if (path == "." || path.substr(0, 2) == "./") {
    // Kept so that "./a" and "a" stay different paths. The slash at position 1 then yields an
    // empty part, which is dropped below.
    components.push_back(".");
    position = 1;
  }
  while (position < path.size()) {
    size_t end = path.find('/', position);
    if (end == std::string_view::npos) end = path.size();
    std::string_view part = path.substr(position, end - position);
    if (!part.empty() && part != ".") components.push_back(part);
    position = end + 1;
  }
  return components;
}

std::string_view file_name(std::string_view path) {
  auto components = path_components(path);
  if (components.empty()) return {};
  // "/" and "." can only stand first in the list, so finding one of them last means it is the
  // whole path.
  std::string_view last = components.back();
  if (last == "/" || last == "." || last == "..") {
    // A lone leading "." or a root names no entry; ".." is not a name either.
    if (components.size() == 1 || last != ".") return {};
  }
  return last;
}

bool has_parent(std::string_view path) {
  auto components = path_components(path);
  if (components.empty()) return false;
  // A bare "a" has a parent, the empty one, so only this test tells it from a root when
  // parent_path returns "".
  return components.back() != "/";
}

std::string parent_path(std::string_view path) {
  if (!has_parent(path)) return {};
  // Roots were turned away above, which matters here: trimming "/." would leave nothing.
  std::string_view trimmed = trim_trailing(path);
  size_t slash = trimmed.rfind('/');
  if (slash == std::string_view::npos) return {};
  std::string_view parent = trimmed.substr(0, slash);
  while (parent.size() > 1 && parent.back() == '/') parent.remove_suffix(1);
  // For "/a" nothing stands before the slash, and the parent is the root.
  if (parent.empty()) return "/";
  return std::string(parent);
}

bool same_path(std::string_view a, std::string_view b) {
  return path_components(a) == path_components(b);
}

std::string path_key(std::string_view path) {
  std::string key;
  for (std::string_view component : path_components(path)) {
    key += component;
    // The terminator marks where a component ends; without it "a/bc" and "ab/c" would both become
    // "abc".
    key += '\0';
  }
  return key;
}

}  // namespace daon
