#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "support/expected.h"
#include "support/json.h"
#include "updater/semver.h"

namespace daon::updater {

// Where one platform's archive lives and how it is signed.
struct PlatformEntry {
  std::string url;
  std::string signature;  // base64 of a minisign signature file
};

// The release manifest an update endpoint answers with. With `platforms` it is in the static
// form (one entry per platform key); without, in the dynamic form (one entry for every platform).
struct ReleaseManifest {
  Version version;
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;  // canonical RFC 3339
  std::variant<std::map<std::string, PlatformEntry>, PlatformEntry> files;
};

// Parses an endpoint's body as JSON; nesting deeper than a manifest could need is refused so
// that later recursive walks of the value stay bounded.
Result<Json> parse_release_json(std::string_view body);

Result<ReleaseManifest> read_release_manifest(const Json& value);

// The entry of the first key the manifest offers; a dynamic manifest offers its one entry.
Result<PlatformEntry> find_platform_entry(const ReleaseManifest& manifest,
                                          const std::vector<std::string>& platform_keys);

}  // namespace daon::updater
