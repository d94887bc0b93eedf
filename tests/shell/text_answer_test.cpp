/*
 * Runs each command call twice, once for a Json answer that is then dumped and once for an answer
 * that writes its own text, and requires the same text or the same error from both.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "common/file_helpers.h"
#include "support/command_fixture.h"

namespace daon::shell {
namespace {

using test::write_file;

// What a caller that only writes answers out gets: the text of the Json answer, or its error.
class TextAnswers : public test::CommandFixture {
 protected:
  Result<std::string> text_of(std::string_view name, const Json& args) {
    auto answer = table.invoke_for_text(name, args, context);
    if (!answer) return fail(answer.error());
    std::string text;
    JsonTextWriter out(text);
    (*answer)(out);
    return text;
  }

  Result<std::string> dump_of(std::string_view name, const Json& args) {
    auto answer = invoke(name, args);
    if (!answer) return fail(answer.error());
    // No indentation and no ASCII escaping; bytes that are not UTF-8 become U+FFFD, where the
    // default handler would throw.
    return answer->dump(-1, ' ', false, Json::error_handler_t::replace);
  }
};

TEST_F(TextAnswers, EqualTheDumpedAnswerOrTheSameError) {
  const std::string folder = home.data_dir() + "/scanned";
  std::filesystem::create_directories(folder + "/\xE1\x84\x91\xE1\x85\xA9\xE1\x86\xAF");
  write_file(folder + "/\xE1\x84\x92\xE1\x85\xA1\xE1\x86\xAB.txt", "x");
  write_file(folder + "/\xED\x95\x9C.txt", "twin");
  write_file(folder + "/\xE1\x84\x92\xE1\x85\xA1\xE1\x86\xAB \"q\".txt", "x");

  const std::pair<std::string, Json> calls[] = {
      {"scan_folder", {{"path", folder}}},
      {"scan_folder", {{"path", folder}, {"recursive", false}}},
      {"scan_folder", {{"path", folder + "/missing"}}},
      {"scan_folder", Json::object()},
      {"scan_folder", {{"path", folder}, {"recursive", "yes"}}},
      {"app_info", Json::object()},
      {"no_such_command", Json::object()},
  };
  for (const auto& [name, args] : calls) {
    auto dumped = dump_of(name, args);
    auto written = text_of(name, args);
    // Compares errors as well as values, so a call that fails must fail alike on both ways.
    EXPECT_EQ(written, dumped) << name << " " << args.dump();
  }
  // Equality would also hold if both sides left the quoted name out; this asks for it, with its
  // quotes escaped.
  EXPECT_NE(text_of("scan_folder", {{"path", folder}})->find("\\\"q\\\""), std::string::npos);
}

}  // namespace
}  // namespace daon::shell
