/*
 * Runs the program's `invoke` subcommand with a command name and a JSON argument text, and checks
 * the exit status and both output streams of each run. Results come back as JSON on standard
 * output, while progress events and error messages go to standard error. Each test builds its tree
 * in `dir`, with names decomposed by `nfd`, and expects the composed form in the answer.
 */
#include <gtest/gtest.h>

#include "cli_runner.h"
#include "common/file_helpers.h"
#include "common/run_program.h"
#include "common/temp_dir.h"
#include "common/unicode_forms.h"
#include "support/json.h"

namespace daon::test {
namespace {

class InvokeTest : public testing::Test {
 protected:
  RunResult invoke(const std::string& command, const std::string& args) {
    return run_cli({"invoke", command, args}, home.path());
  }

  // Splits on line feeds and parses each piece as one JSON value. A last line without a line feed
  // is taken up to the end of the text; `start` then passes `err.size()` and the loop ends.
  static std::vector<Json> event_lines(const std::string& err) {
    std::vector<Json> lines;
    size_t start = 0;
    while (start < err.size()) {
      size_t end = err.find('\n', start);
      if (end == std::string::npos) end = err.size();
      lines.push_back(Json::parse(err.substr(start, end - start)));
      start = end + 1;
    }
    return lines;
  }

  // Merges the keys of `more`, itself a JSON object, into the path argument: `{"recursive":false}`
  // gives an object with both `path` and `recursive`. Empty text adds nothing and is not parsed.
  std::string args_for(const std::string& path, const std::string& more = "") {
    Json args = {{"path", path}};
    if (!more.empty()) args.update(Json::parse(more));
    return args.dump();
  }

  TempDir home;
  TempDir dir;
};

TEST_F(InvokeTest, ScanFolderAnswersTheTargetsOnOneLine) {
  make_dirs(dir / nfd("폴더"));
  write_file(dir / (nfd("폴더") + "/" + nfd("파일.txt")), "x");

  // A missing key, an explicit null and true must all give the same answer, so recursion is the
  // default.
  for (const std::string more : {"", R"({"recursive":null})", R"({"recursive":true})"}) {
    RunResult run = invoke("scan_folder", args_for(dir.path(), more));
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    ASSERT_TRUE(run.out.ends_with("\n"));
    // The first line feed is also the last character, so the answer is exactly one line.
    EXPECT_EQ(run.out.find('\n'), run.out.size() - 1);
    const std::string folder = dir / nfd("폴더");
    // The file comes before the folder that holds it, and arrays compare in order, so this order
    // is checked too.
    const Json expected = Json::parse(
        Json::array({Json{{"kind", "file"},
                          {"path", folder + "/" + nfd("파일.txt")},
                          {"parentPath", folder},
                          {"originalName", nfd("파일.txt")},
                          {"normalizedName", "파일.txt"},
                          {"finalName", "파일.txt"},
                          {"collision", false}},
                     Json{{"kind", "directory"},
                          {"path", folder},
                          {"parentPath", dir.path()},
                          {"originalName", nfd("폴더")},
                          {"normalizedName", "폴더"},
                          {"finalName", "폴더"},
                          {"collision", false}}})
            .dump());
    EXPECT_EQ(Json::parse(run.out), expected) << more;
  }

  RunResult shallow = invoke("scan_folder", args_for(dir.path(), R"({"recursive":false})"));
  EXPECT_EQ(shallow.status, 0);
  EXPECT_EQ(Json::parse(shallow.out).size(), 1u);
}

TEST_F(InvokeTest, ScanFolderFailsWithTheReadError) {
  RunResult run = invoke("scan_folder", args_for(dir / "missing"));
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err,
            "failed to read " + (dir / "missing") + ": No such file or directory (os error 2)\n");
}

TEST_F(InvokeTest, RefusesUnknownCommandsAndBadArguments) {
  struct Case {
    std::string command, args, error;
  };
  // A null `path` gets the same message as an absent one, while a value of the wrong type is
  // reported with the type that was found.
  const std::vector<Case> cases = {
      {"scan_folder", "{}",
       "invalid args `path` for command `scan_folder`: command scan_folder missing required key "
       "path"},
      {"scan_folder", R"({"path":null})",
       "invalid args `path` for command `scan_folder`: command scan_folder missing required key "
       "path"},
      {"scan_folder", R"({"path":7})",
       "invalid args `path` for command `scan_folder`: expected a string, found an integer"},
      {"scan_folder", args_for(dir.path(), R"({"recursive":"yes"})"),
       "invalid args `recursive` for command `scan_folder`: expected a boolean, found a string"},
      {"scan_folder", args_for(dir.path(), R"({"recursive":1})"),
       "invalid args `recursive` for command `scan_folder`: expected a boolean, found an integer"},
  };
  for (const auto& c : cases) {
    RunResult run = invoke(c.command, c.args);
    EXPECT_EQ(run.status, 1) << c.args;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, c.error + "\n");
  }
}

TEST_F(InvokeTest, RefusesNegativeAndFractionalCounts) {
  write_file(dir / nfd("가.txt"), "a");
  // Each text is spliced into the JSON as it stands, so the third keeps its quotes and arrives as
  // a string: `{"stabilizationWaitMs":"3000"}`.
  const std::pair<std::string, std::string> cases[] = {
      {"-1", "an integer"}, {"2.5", "a number"}, {"\"3000\"", "a string"}};
  for (const auto& [wait, found] : cases) {
    RunResult run = invoke("normalize_folder",
                        args_for(dir.path(), R"({"stabilizationWaitMs":)" + wait + "}"));
    EXPECT_EQ(run.status, 1) << wait;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err,
              "invalid args `stabilizationWaitMs` for command `normalize_folder`: expected a "
              "non-negative integer, found " + found + "\n");
  }
  // The name is still decomposed: a refused argument stops the command before it renames.
  EXPECT_EQ(list_names(dir.path()), std::vector<std::string>{nfd("가.txt")});
}

TEST_F(InvokeTest, WritesProgressEventsToStandardError) {
  write_file(dir / nfd("가.txt"), "a");
  RunResult run = invoke("normalize_folder", args_for(dir.path(), R"({"dryRun":true})"));
  ASSERT_EQ(run.status, 0) << run.err;
  const auto lines = event_lines(run.err);
  ASSERT_EQ(lines.size(), 3u);
  // The item event is the middle one of the three. Comparing dumped text makes the order of the
  // keys count as well as their values.
  EXPECT_EQ(lines[1].dump(),
            R"({"event":"normalize-progress","payload":{"scope":"folder","phase":"item",)"
            R"("completed":1,"total":1,"currentName":")" + nfd("가.txt") +
                R"(","finalName":"가.txt","status":"dry-run","reason":null}})");
  EXPECT_EQ(Json::parse(run.out)[0]["status"], "dry-run");
}

TEST_F(InvokeTest, RejectsArgumentsThatAreNotJson) {
  RunResult run = invoke("scan_folder", "{path:");
  // Text that does not parse exits with 2, unlike the 1 for well-formed JSON with an unusable
  // value.
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.out, "");
}

}  // namespace
}  // namespace daon::test
