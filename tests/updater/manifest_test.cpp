/*
 * Checks how release JSON becomes a manifest and how the download entry for a platform is picked
 * from it. Text goes through parse_release_json, then read_release_manifest, and then
 * find_platform_entry with a list of keys. Two layouts are covered: one with url and signature at
 * the top level, and one with a platforms object holding a pair for each platform. The refusal
 * tests compare exact messages, so changing a text in the reader means changing it here too.
 */
#include "updater/manifest.h"

#include <gtest/gtest.h>

namespace daon::updater {
namespace {

// The order is the preference: the first key found in the platforms object wins, and the second is
// only a fallback.
const std::vector<std::string> kKeys = {"linux-x86_64-app", "linux-x86_64"};

// Joins both stages and passes on the error of whichever fails, so a test case sees one message
// whether the JSON or its fields were bad.
Result<ReleaseManifest> read(std::string_view text) {
  auto json = parse_release_json(text);
  if (!json) return fail(json.error());
  return read_release_manifest(*json);
}

// The failure is recorded without stopping the test, so an empty manifest is returned to keep the
// caller from reading a missing value.
ReleaseManifest read_ok(std::string_view text) {
  auto manifest = read(text);
  EXPECT_TRUE(manifest) << text << ": " << manifest.error();
  return manifest.value_or(ReleaseManifest{});
}

// Without a platforms object the top-level pair is used whatever keys are asked for. The leading v
// is dropped from the version, the signature stays in its encoded form, the date keeps its text
// and offset, and the unknown field "extra" is ignored.
TEST(ManifestTest, ReadsTheDynamicForm) {
  auto manifest = read_ok(R"({"version": "v1.2.0", "notes": "fixes", "pub_date":
      "2024-05-01T12:30:00+09:00", "url": "https://example.test/a.tar.gz", "signature": "c2ln",
      "extra": [1, 2]})");
  EXPECT_EQ(manifest.version.to_string(), "1.2.0");
  EXPECT_EQ(manifest.notes, "fixes");
  EXPECT_EQ(manifest.pub_date, "2024-05-01T12:30:00+09:00");
  auto entry = find_platform_entry(manifest, kKeys);
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->url, "https://example.test/a.tar.gz");
  EXPECT_EQ(entry->signature, "c2ln");
}

TEST(ManifestTest, AcceptsNameForVersionAndDropsEveryLeadingV) {
  EXPECT_EQ(read_ok(R"({"name": "vv0.2.0", "url": "https://x.test/a", "signature": "s"})")
                .version.to_string(),
            "0.2.0");
}

// Null counts as absent. For platforms this means that the top-level url and signature apply, as
// if the object had not been sent.
TEST(ManifestTest, OptionalFieldsMayBeNull) {
  auto manifest = read_ok(R"({"version": "1.0.0", "notes": null, "pub_date": null,
      "platforms": null, "url": "https://x.test/a", "signature": "s"})");
  EXPECT_FALSE(manifest.notes);
  EXPECT_FALSE(manifest.pub_date);
}

TEST(ManifestTest, StaticFormPrefersTheFirstPlatformKey) {
  // The JSON lists the plain key first, so the choice must come from the order of kKeys. The
  // top-level url is no valid address, yet the manifest is accepted: it is not checked when
  // platforms is present.
  auto both = read_ok(R"({"version": "1.0.0", "url": "not a url", "platforms": {
      "linux-x86_64": {"url": "https://x.test/plain", "signature": "p"},
      "linux-x86_64-app": {"url": "https://x.test/app", "signature": "a"}}})");
  auto entry = find_platform_entry(both, kKeys);
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->url, "https://x.test/app");
  EXPECT_EQ(entry->signature, "a");

  auto plain = read_ok(R"({"version": "1.0.0", "platforms": {
      "linux-x86_64": {"url": "https://x.test/plain", "signature": "p", "size": 5}}})");
  entry = find_platform_entry(plain, kKeys);
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->url, "https://x.test/plain");
}

// The top-level url and signature are valid here but are not used as a fallback once platforms is
// an object. Reading succeeds, and only the lookup fails, listing the keys in the order tried.
TEST(ManifestTest, StaticFormWithoutThisPlatformNamesTheTriedKeys) {
  auto manifest = read_ok(R"({"version": "1.0.0", "url": "https://x.test/a", "signature": "s",
      "platforms": {"darwin-aarch64": {"url": "https://x.test/mac", "signature": "m"}}})");
  auto entry = find_platform_entry(manifest, kKeys);
  ASSERT_FALSE(entry);
  EXPECT_EQ(entry.error(),
            "None of the fallback platforms `[\"linux-x86_64-app\", \"linux-x86_64\"]` were "
            "found in the response `platforms` object");
}

TEST(ManifestTest, RefusesInvalidManifestsWithTheReason) {
  struct Case {
    std::string_view json;
    std::string_view error;
  };
  // Several cases fix which rule applies first. A numeric version is reported for its type
  // although url is missing as well, and "version" together with "name" is a duplicate because
  // both fill the same field. A null url gives the same message as a missing one. Platform x is
  // not among kKeys, yet its faulty entry spoils the whole manifest, so entries are checked on
  // reading and not on lookup.
  for (const auto& [json, error] : std::initializer_list<Case>{
           {R"([])", "invalid type for `release`: expected an object, found array"},
           {R"({"url": "https://x.test/a", "signature": "s"})", "missing field `version`"},
           {R"({"version": "1.0.0", "name": "1.0.0"})", "duplicate field `version`"},
           {R"({"version": 1})", "invalid type for `version`: expected a string, found integer"},
           {R"({"version": "1.0"})",
            "invalid value for `version`: unexpected end of input while parsing minor version "
            "number"},
           {R"({"version": "1.0.0", "notes": 5, "url": "https://x.test/a", "signature": "s"})",
            "invalid type for `notes`: expected a string, found integer"},
           {R"({"version": "1.0.0", "pub_date": "yesterday", "url": "https://x.test/a",
               "signature": "s"})",
            "invalid value for `pub_date`: the year is not a number"},
           {R"({"version": "1.0.0", "signature": "s"})",
            "the `url` field was not set on the updater response"},
           {R"({"version": "1.0.0", "url": null, "signature": "s"})",
            "the `url` field was not set on the updater response"},
           {R"({"version": "1.0.0", "url": "https://x.test/a"})",
            "the `signature` field was not set on the updater response"},
           {R"({"version": "1.0.0", "url": "no scheme", "signature": "s"})",
            "invalid value for `url`: Bad scheme"},
           {R"({"version": "1.0.0", "platforms": []})",
            "invalid type for `platforms`: expected an object, found array"},
           {R"({"version": "1.0.0", "platforms": {"x": {"signature": "s"}}})",
            "missing field `url` of platform `x`"},
           {R"({"version": "1.0.0", "platforms": {"x": {"url": "https://x.test/a"}}})",
            "missing field `signature` of platform `x`"},
           {R"({"version": "1.0.0", "platforms": {"x": {"url": "https://x.test/a",
               "signature": 1}}})",
            "invalid type for `platforms.x.signature`: expected a string, found integer"},
       }) {
    auto manifest = read(json);
    ASSERT_FALSE(manifest) << json;
    EXPECT_EQ(manifest.error(), error) << json;
  }
}

TEST(ManifestTest, InvalidJsonNamesTheDecodingError) {
  auto json = parse_release_json("{\"version\": ");
  ASSERT_FALSE(json);
  EXPECT_TRUE(json.error().starts_with("error decoding response body: ")) << json.error();

  // The parser quotes the bytes where it stopped; the text stays valid UTF-8 for the page.
  json = parse_release_json("{\"signatur\xbd\": 1}");
  ASSERT_FALSE(json);
  // The lone byte BD is not valid UTF-8 and must come back as the replacement character, whose
  // three bytes are EF BF BD. Serialising the message as JSON would throw if the raw byte were
  // still in it.
  EXPECT_NE(json.error().find("signatur\xef\xbf\xbd"), std::string::npos) << json.error();
  EXPECT_NO_THROW((void)Json(json.error()).dump());

  // The brackets are balanced, so depth is the only thing wrong: 100 levels against a limit of 64.
  std::string deep(100, '[');
  json = parse_release_json(deep + std::string(100, ']'));
  ASSERT_FALSE(json);
  EXPECT_EQ(json.error(), "error decoding response body: nesting deeper than 64 levels");
}

}  // namespace
}  // namespace daon::updater
