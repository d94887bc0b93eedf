#include "support/json_text.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace daon {
namespace {

std::string dumped(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string streamed(const Json& value) {
  std::string text;
  {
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

TEST(JsonTextWriter, SendsLargeTextToTheFileInBlocks) {
  Json array = Json::array();
  for (int i = 0; i < 5000; ++i) array.push_back(std::string(100, 'a' + i % 26) + "\xEA\xB0\x80");
  std::FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  {
    JsonTextWriter writer(file);
    writer.value(array);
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
