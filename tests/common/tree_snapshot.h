#pragma once

#include <map>
#include <string>

namespace daon::test {

// Every entry under `root` (itself included, as ".") with its type, permission bits and content or
// link target, for "nothing changed" checks: equal snapshots mean a byte-for-byte equal tree.
std::map<std::string, std::string> snapshot_tree(const std::string& root);

}  // namespace daon::test
