/*
 * Turns an endpoint's response body into a checked release manifest and picks the entry for the
 * running platform. The body is parsed to JSON first, the manifest is read from that value, and
 * the entry is then looked up by a list of keys in order of preference. Reading stops at the first
 * bad field with an error naming it, while fields not read here are ignored. Each URL must have a
 * readable scheme before it is stored.
 */
#include "updater/manifest.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "support/json_reading.h"
#include "support/path_text.h"
#include "updater/rfc3339.h"
#include "updater/url.h"

namespace daon::updater {
namespace {

constexpr int kMaxJsonDepth = 64;

// Carries the depth refusal out of the parser's callback, whose return value can only drop a
// value, not end the parse.
struct TooDeep {};

std::string wrong_type(std::string_view field, std::string_view expected, const Json& found) {
  return fmt::format("invalid type for `{}`: expected {}, found {}", field, expected,
                     json_type_name(found));
}

// Gives null only for an absent key; a key holding JSON null gives a pointer to that null value,
// so callers must tell the two apart. The pointer is valid only while the object lives unchanged.
const Json* member(const Json& object, const char* key) {
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

// An optional text: absent and null are both "not set".
Result<std::optional<std::string>> optional_text(const Json& object, const char* key) {
  const Json* value = member(object, key);
  if (value == nullptr || value->is_null()) return std::optional<std::string>();
  if (!value->is_string()) return fail(wrong_type(key, "a string", *value));
  return std::optional<std::string>(value->get<std::string>());
}

// Only whether a scheme can be read is checked, not which one it is. `where` is appended directly,
// so it is either empty or starts with a space, as " of platform `x`".
Result<std::string> checked_url(std::string text, std::string_view where) {
  if (auto scheme = url_scheme(text); !scheme) {
    return fail(fmt::format("invalid value for `url`{}: {}", where, scheme.error()));
  }
  return text;
}

Result<Version> read_version(const Json& object) {
  const Json* version = member(object, "version");
  const Json* name = member(object, "name");
  // `name` is accepted in place of `version`, but both together are refused even when one is null
  // or the two are equal.
  if (version != nullptr && name != nullptr) return fail("duplicate field `version`");
  const Json* value = version != nullptr ? version : name;
  if (value == nullptr) return fail("missing field `version`");
  if (!value->is_string()) return fail(wrong_type("version", "a string", *value));
  std::string_view text = value->get_ref<const std::string&>();
  // Every leading "v" goes: "v1.2.0" and "vv1.2.0" both become "1.2.0". For an empty text or one
  // of only "v" the search gives npos, and the clamp to the size leaves an empty text for the
  // parser instead of running past the end.
  text.remove_prefix(std::min(text.find_first_not_of('v'), text.size()));
  auto parsed = Version::parse(text);
  if (!parsed) return fail(fmt::format("invalid value for `version`: {}", parsed.error()));
  return parsed;
}

// One malformed entry refuses the whole manifest, even when it belongs to a platform other than
// the running one. Unlike in the dynamic form, a null `url` or `signature` here is a wrong type,
// not a missing field.
Result<std::map<std::string, PlatformEntry>> read_platforms(const Json& platforms) {
  if (!platforms.is_object()) return fail(wrong_type("platforms", "an object", platforms));
  std::map<std::string, PlatformEntry> entries;
  for (const auto& [key, entry] : platforms.items()) {
    std::string where = fmt::format(" of platform `{}`", key);
    if (!entry.is_object()) {
      return fail(wrong_type(fmt::format("platforms.{}", key), "an object", entry));
    }
    const Json* url = member(entry, "url");
    if (url == nullptr) return fail(fmt::format("missing field `url`{}", where));
    if (!url->is_string())
      return fail(wrong_type(fmt::format("platforms.{}.url", key), "a string", *url));
    const Json* signature = member(entry, "signature");
    if (signature == nullptr) return fail(fmt::format("missing field `signature`{}", where));
    if (!signature->is_string()) {
      return fail(wrong_type(fmt::format("platforms.{}.signature", key), "a string", *signature));
    }
    auto checked = checked_url(url->get<std::string>(), where);
    if (!checked) return fail(checked.error());
    entries[key] = PlatformEntry{std::move(*checked), signature->get<std::string>()};
  }
  return entries;
}

// Reads the same two fields from the top level of the manifest. Null counts as not set here
// because both go through `optional_text`.
Result<PlatformEntry> read_dynamic_entry(const Json& object) {
  auto url = optional_text(object, "url");
  if (!url) return fail(url.error());
  if (!*url) return fail("the `url` field was not set on the updater response");
  auto checked = checked_url(std::move(**url), "");
  if (!checked) return fail(checked.error());
  auto signature = optional_text(object, "signature");
  if (!signature) return fail(signature.error());
  if (!*signature) return fail("the `signature` field was not set on the updater response");
  return PlatformEntry{std::move(*checked), std::move(**signature)};
}

}  // namespace

Result<Json> parse_release_json(std::string_view body) {
  auto limit_depth = [](int depth, Json::parse_event_t, Json&) {
    // The callback runs during the parse, so the throw stops a deep body before the rest of it is
    // built. Returning true keeps every value.
    if (depth > kMaxJsonDepth) throw TooDeep{};
    return true;
  };
  try {
    return Json::parse(body.begin(), body.end(), limit_depth);
  } catch (const TooDeep&) {
    return fail(
        fmt::format("error decoding response body: nesting deeper than {} levels", kMaxJsonDepth));
  } catch (const Json::exception& error) {
    // This view points into the exception's own message, so the error text has to be built before
    // the handler ends.
    std::string_view text = error.what();
    // nlohmann prefixes its messages with "[json.exception.parse_error.101] ".
    if (auto end = text.find("] "); !text.empty() && text[0] == '[' && end != text.npos) {
      text.remove_prefix(end + 2);
    }
    // The parser quotes the bytes it stopped at, which need not be valid UTF-8.
    return fail(display_path(fmt::format("error decoding response body: {}", text)));
  }
}

Result<ReleaseManifest> read_release_manifest(const Json& value) {
  if (!value.is_object()) return fail(wrong_type("release", "an object", value));
  ReleaseManifest manifest;
  auto version = read_version(value);
  if (!version) return fail(version.error());
  manifest.version = std::move(*version);

  auto notes = optional_text(value, "notes");
  if (!notes) return fail(notes.error());
  manifest.notes = std::move(*notes);

  auto pub_date = optional_text(value, "pub_date");
  if (!pub_date) return fail(pub_date.error());
  if (*pub_date) {
    // The canonical form is what gets stored, so later readers meet one date format whatever the
    // endpoint wrote.
    auto canonical = canonical_rfc3339(**pub_date);
    if (!canonical) return fail(fmt::format("invalid value for `pub_date`: {}", canonical.error()));
    manifest.pub_date = std::move(*canonical);
  }

  const Json* platforms = member(value, "platforms");
  // A null `platforms` selects the dynamic form like an absent one. An empty object does not: it
  // gives a static manifest without entries, which reads without error and fails only when an
  // entry is looked up.
  if (platforms != nullptr && !platforms->is_null()) {
    auto entries = read_platforms(*platforms);
    if (!entries) return fail(entries.error());
    manifest.files = std::move(*entries);
  } else {
    auto entry = read_dynamic_entry(value);
    if (!entry) return fail(entry.error());
    manifest.files = std::move(*entry);
  }
  return manifest;
}

Result<PlatformEntry> find_platform_entry(const ReleaseManifest& manifest,
                                          const std::vector<std::string>& platform_keys) {
  if (const auto* entry = std::get_if<PlatformEntry>(&manifest.files)) return *entry;
  const auto& platforms = std::get<std::map<std::string, PlatformEntry>>(manifest.files);
  // The order of the keys decides, not the order of the map: for keys "a-b", "a" and a manifest
  // offering both, the entry of "a-b" is taken.
  for (const auto& key : platform_keys) {
    if (auto it = platforms.find(key); it != platforms.end()) return it->second;
  }
  std::vector<std::string> quoted;
  for (const auto& key : platform_keys) quoted.push_back(fmt::format("\"{}\"", key));
  return fail(fmt::format(
      "None of the fallback platforms `[{}]` were found in the response `platforms` object",
      fmt::join(quoted, ", ")));
}

}  // namespace daon::updater
