/*
 * Compares the text JsonTextWriter produces with what the JSON library's own dump gives for the
 * same value. The two must match byte for byte, except that the writer also escapes certain
 * control characters; there the expected text is spelled out and both forms must parse to equal
 * values. Output is tried both into a string and into a file.
 */
#include "support/json_text.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace daon {
namespace {

// No indentation, non-ASCII characters left raw, and U+FFFD in place of bytes that are not UTF-8,
// where the default handler would throw.
std::string dumped(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string streamed(const Json& value) {
  std::string text;
  {
    // The inner block ends the writer's life before text is returned, so nothing it may still hold
    // is missed.
    JsonTextWriter writer(text);
    writer.value(value);
  }
  return text;
}

// Texts that take every path of the escaping: plain, Hangul, quotes and controls, and bytes that
// are not UTF-8 (a lone byte, a cut sequence, an encoded surrogate, an overlong form).
const std::string kTexts[] = {
    "",
    "plain.txt",
    "\xE1\x84\x92\xE1\x85\xA1\xE1\x86\xAB.txt",
    "\xED\x95\x9C \"quoted\" \\ back",
    std::string("tab\there\nline\x01\x1F\x7F", 17),
    "bad\xFFname",
    "cut\xED\x95",
    "sur\xED\xA0\x80",
    "over\xC0\xAF",
};

TEST(JsonTextWriter, WritesWhatDumpWrites) {
  Json targets = Json::array();
  for (const auto& text : kTexts) {
    Json element = Json::object();
    element["kind"] = "file";
    element["path"] = text;
    // The text is used as a key too, so keys take the same escaping paths as values.
    element[text] = 7;
    element["collision"] = false;
    element["reason"] = nullptr;
    element["size"] = -12;
    element["ratio"] = 0.1;
    element["nested"] = Json::array({Json::object(), Json::array(), true, 18446744073709551615ULL});
    targets.push_back(element);
    EXPECT_EQ(streamed(Json(text)), dumped(Json(text))) << text;
  }
  const Json values[] = {targets,
                         Json::array(),
                         Json::object(),
                         Json(nullptr),
                         Json(true),
                         Json(42),
                         Json::object({{"a", Json::array({1, "b"})}})};
  for (const auto& value : values) EXPECT_EQ(streamed(value), dumped(value));
}

// Characters valid JSON may carry raw that a terminal or an editor would obey are escaped: the C1
// controls and the bidirectional embeddings, overrides and isolates. Their neighbours are not.
TEST(JsonTextWriter, EscapesC1AndBidirectionalControls) {
  struct Case {
    std::string text;
    std::string json;
  };
  for (const Case& c : {
           Case{"a\xC2\x80z", R"("a\u0080z")"},
           Case{"\xC2\x85\xC2\x9F", R"("\u0085\u009f")"},
           Case{"\xC2\xA0nbsp", "\"\xC2\xA0nbsp\""},
           Case{"evil\xE2\x80\xAEtxt.exe", R"("evil\u202etxt.exe")"},
           Case{"\xE2\x80\xAA\xE2\x80\xAB\xE2\x80\xAC\xE2\x80\xAD", R"("\u202a\u202b\u202c\u202d")"},
           Case{"\xE2\x81\xA6\xE2\x81\xA7\xE2\x81\xA8\xE2\x81\xA9", R"("\u2066\u2067\u2068\u2069")"},
           Case{"\xE2\x80\xA9\xE2\x80\xAF\xE2\x81\xA5\xE2\x81\xAA", "\"\xE2\x80\xA9\xE2\x80\xAF\xE2\x81\xA5\xE2\x81\xAA\""},
           Case{"\xE2\x86\x92 \xED\x95\x9C", "\"\xE2\x86\x92 \xED\x95\x9C\""},
           Case{"bad\xFF\xE2\x80\xAE", "\"bad\xEF\xBF\xBD\\u202e\""},
           Case{"cut\xE2\x80", "\"cut\xEF\xBF\xBD\""},
       }) {
    EXPECT_EQ(streamed(Json(c.text)), c.json) << c.text;
    // Checks one direction only: when needs_no_escaping says yes, the output must be the text in
    // quotes. A no is not tested.
    EXPECT_FALSE(needs_no_escaping(c.text) && streamed(Json(c.text)) != "\"" + c.text + "\"")
        << c.text;
    EXPECT_EQ(Json::parse(streamed(Json(c.text))), Json::parse(dumped(Json(c.text)))) << c.text;
  }
  EXPECT_EQ(json_text(Json{{"\xE2\x80\xAE", "\xC2\x85"}}), R"({"\u202e":"\u0085"})");
}

TEST(JsonTextWriter, SendsLargeTextToTheFileInBlocks) {
  Json array = Json::array();
  // Each string is 103 bytes, 105 with its quotes; with 4999 commas and two brackets the array
  // comes to 530001 bytes.
  for (int i = 0; i < 5000; ++i) array.push_back(std::string(100, 'a' + i % 26) + "\xEA\xB0\x80");
  std::FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  {
    JsonTextWriter writer(file);
    writer.value(array);
    // Flushed while the writer is alive, so that a failed write shows up here.
    EXPECT_TRUE(writer.flush());
  }
  std::rewind(file);
  std::string read;
  char block[4096];
  for (size_t count; (count = std::fread(block, 1, sizeof block, file)) > 0;)
    read.append(block, count);
  std::fclose(file);
  EXPECT_EQ(read, dumped(array));
}

}  // namespace
}  // namespace daon
