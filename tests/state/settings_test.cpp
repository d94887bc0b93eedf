/*
 * Checks how the settings record is normalised, rendered as JSON, read back and stored on disk.
 * The first tests work on values and text alone: render_settings_file and to_json write a record,
 * settings_from_json_text and settings_from_json read one strictly, with exact error texts. The
 * SettingsStore tests then go through load_settings_from_file and save_settings_to_file, which add
 * normalisation, locking and whole-file replacement. They also cover failures such as a write that
 * is cut off, an oversized file or a saver killed midway, after which the old or the new file must
 * be there whole.
 */
#include "state/settings.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <thread>

#include "common/child_process.h"
#include "common/file_helpers.h"
#include "common/temp_dir.h"
#include "test_support.h"

namespace daon::state {
namespace {

using test::exists;
using test::list_names;
using test::read_file;
using test::TempDir;
using test::write_file;

// These are the exact bytes expected from render_settings_file for valid_record(), and also the
// input of the reader tests. Indentation, key order and the final line feed all count, so a change
// of the format or of the record has to be made in both places.
const std::string kValidText = R"({
  "watchFolders": [
    {
      "path": "/a",
      "recursive": true,
      "enabled": false
    }
  ],
  "autoWatchEnabled": true,
  "launchAtLogin": false,
  "stabilizationWaitMs": 5000,
  "defaultRecursive": false
}
)";

// launch_at_login is left at its default, false, which is what kValidText holds.
AppSettings valid_record() {
  AppSettings settings;
  settings.watch_folders = {{"/a", true, false}};
  settings.auto_watch_enabled = true;
  settings.stabilization_wait_ms = 5000;
  settings.default_recursive = false;
  return settings;
}

TEST(SettingsRecord, DefaultsAreTheFirstRunValues) {
  AppSettings defaults;
  EXPECT_TRUE(defaults.watch_folders.empty());
  EXPECT_FALSE(defaults.auto_watch_enabled);
  EXPECT_FALSE(defaults.launch_at_login);
  // The default wait lies inside the range that normalized() allows, so normalising a fresh record
  // leaves it as it is.
  EXPECT_EQ(defaults.stabilization_wait_ms, 3000u);
  EXPECT_TRUE(defaults.default_recursive);
}

TEST(SettingsRecord, NormalizedKeepsTheFirstOfEachPathAndClampsTheWait) {
  AppSettings settings;
  // Paths are compared without trailing slashes, doubled slashes and inner "." parts, so the third
  // and fifth entries repeat the first and are dropped, and the empty path goes too. Letter case
  // counts, a leading "./" counts, and ".." is not resolved, so the other five stay. The first of
  // a group keeps its spelling and its flags.
  settings.watch_folders = {
      {"/Users/me/Docs", true, true},
      {"", true, true},
      {"/Users/me/Docs/", false, false},
      {"/Users/me/docs", false, true},
      {"/Users/me//Docs/.", true, false},
      {"./rel", true, true},
      {"rel", true, true},
      {"/Users/me/Docs/../Docs", true, true},
  };
  // Set to something other than the default, so that the check below shows normalising carries
  // over the fields it does not change.
  settings.launch_at_login = true;
  AppSettings normalized = settings.normalized();
  EXPECT_EQ(normalized.watch_folders,
            (std::vector<WatchFolder>{{"/Users/me/Docs", true, true},
                                      {"/Users/me/docs", false, true},
                                      {"./rel", true, true},
                                      {"rel", true, true},
                                      {"/Users/me/Docs/../Docs", true, true}}));
  EXPECT_TRUE(normalized.launch_at_login);
  EXPECT_TRUE(normalized.default_recursive);

  // The wait is clamped to 1000 to 10000, both ends included: 999 rises to 1000, 60000 and the
  // largest 64-bit value fall to 10000.
  for (auto [given, stored] : std::vector<std::pair<uint64_t, uint64_t>>{{0, 1000},
                                                                         {999, 1000},
                                                                         {1000, 1000},
                                                                         {3000, 3000},
                                                                         {10000, 10000},
                                                                         {60000, 10000},
                                                                         {UINT64_MAX, 10000}}) {
    settings.stabilization_wait_ms = given;
    EXPECT_EQ(settings.normalized().stabilization_wait_ms, stored) << given;
  }
}

TEST(SettingsFile, RenderedInTheIndentedFormWithAFinalLineFeed) {
  EXPECT_EQ(render_settings_file(valid_record()).value(), kValidText);
  // An empty list is written as [] on one line, not opened over two.
  EXPECT_EQ(render_settings_file(AppSettings{}).value(),
            "{\n"
            "  \"watchFolders\": [],\n"
            "  \"autoWatchEnabled\": false,\n"
            "  \"launchAtLogin\": false,\n"
            "  \"stabilizationWaitMs\": 3000,\n"
            "  \"defaultRecursive\": true\n"
            "}\n");
}

TEST(SettingsFile, NonAsciiStaysReadableAndControlCharactersAreEscaped) {
  AppSettings settings;
  settings.watch_folders = {{"/홈/\"q\"\t\x01", true, true}};
  std::string text = render_settings_file(settings).value();
  EXPECT_NE(text.find(R"("path": "/홈/\"q\"\t\u0001")"), std::string::npos) << text;
  EXPECT_EQ(settings_from_json_text(text).value(), settings);
}

TEST(SettingsFile, PathThatIsNotUtf8CannotBeWrittenButIsShownInDisplayForm) {
  AppSettings settings;
  settings.watch_folders = {{"/bad\xFF", true, true}};
  auto rendered = render_settings_file(settings);
  ASSERT_FALSE(rendered);
  EXPECT_EQ(rendered.error(), "path contains invalid UTF-8 characters");
  // to_json replaces the bad byte with U+FFFD, which is EF BF BD in UTF-8. That is fit for display
  // only: written to the file, it would name a different folder, which is why rendering fails
  // instead.
  EXPECT_EQ(to_json(settings)["watchFolders"][0]["path"], "/bad\xEF\xBF\xBD");
}

TEST(SettingsJson, CompactFormInKeyOrder) {
  EXPECT_EQ(to_json(valid_record()).dump(),
            R"({"watchFolders":[{"path":"/a","recursive":true,"enabled":false}],)"
            R"("autoWatchEnabled":true,"launchAtLogin":false,"stabilizationWaitMs":5000,)"
            R"("defaultRecursive":false})");
}

// Unknown keys are skipped at the top level and inside a folder entry. The watchFolders buried in
// the unknown value "future" must not be taken for the real field.
TEST(SettingsReader, ReadsTheFileFormAndIgnoresUnknownKeys) {
  EXPECT_EQ(settings_from_json_text(kValidText).value(), valid_record());
  const std::string with_extras =
      R"({"future":{"deep":[[[1,{"watchFolders":0}]]]},"watchFolders":[{"path":"/a",)"
      R"("note":null,"recursive":true,"enabled":false,"more":[]}],"autoWatchEnabled":true,)"
      R"("launchAtLogin":false,"stabilizationWaitMs":5000,"defaultRecursive":false,"x":"y"})";
  EXPECT_EQ(settings_from_json_text(with_extras).value(), valid_record());
}

// Normalising is left to the callers that load and save: here the empty path and a wait far above
// the limit come through as they were written.
TEST(SettingsReader, KeepsValuesAsGivenWithoutNormalising) {
  auto settings = settings_from_json_text(
      R"({"watchFolders":[{"path":"","recursive":false,"enabled":true},)"
      R"({"path":"nul\u0000inside","recursive":true,"enabled":true}],"autoWatchEnabled":false,)"
      R"("launchAtLogin":true,"stabilizationWaitMs":18446744073709551615,"defaultRecursive":true})");
  ASSERT_TRUE(settings) << settings.error();
  EXPECT_EQ(settings->watch_folders.size(), 2u);
  // The length is given because a string built from the bare literal would end at the NUL: three
  // bytes, the NUL and six more make 10.
  EXPECT_EQ(settings->watch_folders[1].path, std::string("nul\0inside", 10));
  EXPECT_EQ(settings->stabilization_wait_ms, UINT64_MAX);
}

struct ReaderErrorCase {
  std::string text;
  std::string error;
};

// Failed cases are listed by their expected error, which is easier to tell apart than the input
// text.
void PrintTo(const ReaderErrorCase& c, std::ostream* out) { *out << c.error; }

class SettingsReaderErrors : public testing::TestWithParam<ReaderErrorCase> {};

// Errors are compared whole, position included. Lines count from 1 and columns count bytes: in
// {"x":1,"x":2} the second key takes bytes 8 to 10, so the duplicate is reported at column 10. A
// three-byte letter adds three columns, which is how the long string case gets to 185, and a
// string shown in an error is shortened without splitting such a letter.
TEST_P(SettingsReaderErrors, NameWhatIsWrongAndWhere) {
  auto settings = settings_from_json_text(GetParam().text);
  ASSERT_FALSE(settings);
  EXPECT_EQ(settings.error(), GetParam().error);
}

// The position is where the reader stopped: just after the token it could not accept.
INSTANTIATE_TEST_SUITE_P(
    Cases, SettingsReaderErrors,
    testing::Values(
        ReaderErrorCase{"{\n  \"watchFolders\": [],\n  \"autoWatchEnabled\": false,\n"
                        "  \"launchAtLogin\": false,\n  \"stabilizationWaitMs\": 3000\n}\n",
                        "missing field `defaultRecursive` at line 6 column 1"},
        ReaderErrorCase{R"({"watchFolders":[{"path":"/a","enabled":true}],)",
                        "missing field `recursive` at line 1 column 45"},
        ReaderErrorCase{R"({"watchFolders": [], "watchFolders": [])",
                        "duplicate field `watchFolders` at line 1 column 35"},
        ReaderErrorCase{R"({"watchFolders":[{"path":"/a","path":"/b"}]})",
                        "duplicate field `path` at line 1 column 36"},
        ReaderErrorCase{R"({"x":1,"x":2})", "duplicate field `x` at line 1 column 10"},
        ReaderErrorCase{R"({"autoWatchEnabled": "yes"})",
                        "invalid type: string \"yes\", expected a boolean at line 1 column 26"},
        ReaderErrorCase{"{\"launchAtLogin\": \"" + std::string(62, 'a') + "\xED\x95\x9C" +
                            std::string(100, 'b') + "\"}",
                        "invalid type: string \"" + std::string(62, 'a') +
                            "\"..., expected a boolean at line 1 column 185"},
        ReaderErrorCase{R"({"autoWatchEnabled": null})",
                        "invalid type: null, expected a boolean at line 1 column 25"},
        ReaderErrorCase{"{\"launchAtLogin\":\n 1}",
                        "invalid type: integer `1`, expected a boolean at line 2 column 2"},
        ReaderErrorCase{R"({"stabilizationWaitMs": -1})",
                        "invalid value: integer `-1`, expected an unsigned 64-bit integer at "
                        "line 1 column 26"},
        ReaderErrorCase{R"({"stabilizationWaitMs":18446744073709551616})",
                        "invalid value: integer `18446744073709551616`, expected an unsigned "
                        "64-bit integer at line 1 column 43"},
        ReaderErrorCase{R"({"stabilizationWaitMs":1.5})",
                        "invalid type: floating point `1.5`, expected an unsigned 64-bit integer "
                        "at line 1 column 26"},
        ReaderErrorCase{R"({"stabilizationWaitMs":3e3})",
                        "invalid type: floating point `3e3`, expected an unsigned 64-bit integer "
                        "at line 1 column 26"},
        ReaderErrorCase{R"({"stabilizationWaitMs":true})",
                        "invalid type: boolean `true`, expected an unsigned 64-bit integer at "
                        "line 1 column 27"},
        ReaderErrorCase{R"({"watchFolders":{}})",
                        "invalid type: map, expected a sequence of watch folders at line 1 "
                        "column 17"},
        ReaderErrorCase{
            R"({"watchFolders":[1]})",
            "invalid type: integer `1`, expected struct WatchFolder at line 1 column 18"},
        ReaderErrorCase{R"({"watchFolders":[{"path":["/a"]}]})",
                        "invalid type: sequence, expected a string at line 1 column 26"},
        ReaderErrorCase{"[]",
                        "invalid type: sequence, expected struct AppSettings at line 1 column 1"},
        ReaderErrorCase{"\"text\"",
                        "invalid type: string \"text\", expected struct AppSettings at line 1 "
                        "column 6"},
        ReaderErrorCase{"",
                        "syntax error while parsing value - unexpected end of input; expected "
                        "'[', '{', or a literal at line 1 column 0"},
        ReaderErrorCase{"{\"watchFolders\": [,]}",
                        "syntax error while parsing value - unexpected ','; expected '[', '{', "
                        "or a literal at line 1 column 19"},
        ReaderErrorCase{"{\n  \"watchFolders\": tru\n}",
                        "syntax error while parsing value - invalid literal at line 3 column 0"},
        ReaderErrorCase{"{\"watchFolders\": 1e400}",
                        "number overflow parsing '1e400' at line 1 column 23"},
        ReaderErrorCase{std::string("{\"path\": \"a\0b\"}", 15),
                        "syntax error while parsing value - invalid string: control character "
                        "U+0000 (NUL) must be escaped to \\u0000 at line 1 column 12"},
        ReaderErrorCase{R"({"watchFolders":[],"autoWatchEnabled":false,"launchAtLogin":false,)"
                        R"("stabilizationWaitMs":1,"defaultRecursive":true} x)",
                        "syntax error while parsing value - invalid literal; expected end of "
                        "input at line 1 column 116"}));

// A reader that called itself for each level would overflow the stack at a million levels, and so
// could one that skipped unknown values that way.
TEST(SettingsReader, DeepNestingCostsNoStack) {
  const size_t depth = 1'000'000;
  std::string unknown = std::string(depth, '[') + std::string(depth, ']');
  std::string text = R"({"deep":)" + unknown +
                     R"(,"watchFolders":[],"autoWatchEnabled":false,"launchAtLogin":false,)"
                     R"("stabilizationWaitMs":1,"defaultRecursive":true})";
  EXPECT_TRUE(settings_from_json_text(text));
  auto unclosed = settings_from_json_text(R"({"deep":)" + std::string(depth, '{'));
  ASSERT_FALSE(unclosed);
  EXPECT_NE(unclosed.error().find("syntax error"), std::string::npos);
}

struct ValueErrorCase {
  Json value;
  std::string error;
};

// A value that has already been parsed no longer knows its place in a text, so the same messages
// come without a line and column.
TEST(SettingsReader, ParsedValueFollowsTheSameRules) {
  Json complete = Json::parse(kValidText);
  EXPECT_EQ(settings_from_json(complete).value(), valid_record());

  // Both helpers change a copy of the complete value, so that each case differs from a valid one
  // in a single point. The second one replaces a member that exists and adds one that does not.
  auto without = [&](const char* key) {
    Json value = complete;
    value.erase(key);
    return value;
  };
  auto with = [&](const char* key, Json member) {
    Json value = complete;
    value[key] = std::move(member);
    return value;
  };
  Json folder_without_path = complete;
  folder_without_path["watchFolders"][0].erase("path");
  Json extras = with("extra", Json::parse("[[[[{}]]]]"));
  extras["watchFolders"][0]["note"] = Json::object();
  EXPECT_EQ(settings_from_json(extras).value(), valid_record());

  // -3 is an integer outside the range and gives "invalid value", while 2.5 is the wrong kind of
  // number and gives "invalid type".
  const std::vector<ValueErrorCase> cases = {
      {without("defaultRecursive"), "missing field `defaultRecursive`"},
      {folder_without_path, "missing field `path`"},
      {with("launchAtLogin", "no"), "invalid type: string \"no\", expected a boolean"},
      {with("stabilizationWaitMs", -3),
       "invalid value: integer `-3`, expected an unsigned 64-bit integer"},
      {with("stabilizationWaitMs", 2.5),
       "invalid type: floating point `2.5`, expected an unsigned 64-bit integer"},
      {with("watchFolders", Json::array({Json::array()})),
       "invalid type: sequence, expected struct WatchFolder"},
      {Json::array(), "invalid type: sequence, expected struct AppSettings"},
      {Json(nullptr), "invalid type: null, expected struct AppSettings"},
  };
  for (const auto& c : cases) {
    auto settings = settings_from_json(c.value);
    ASSERT_FALSE(settings) << c.value.dump();
    EXPECT_EQ(settings.error(), c.error);
  }
}

// The file's folder, data, does not exist when a test begins, so the tests also show when it is
// created. write_settings puts raw text there without going through save_settings_to_file, which
// allows contents that a save would not produce.
class SettingsStore : public testing::Test {
 protected:
  std::string path() const { return dir_ / "data/settings.json"; }
  void write_settings(const std::string& text) const { write_file(path(), text); }

  TempDir dir_;
};

// A missing file is the normal state of a first run, not an error, and loading must not create
// even the folder.
TEST_F(SettingsStore, NoFileGivesTheDefaultsAndWritesNothing) {
  auto settings = load_settings_from_file(path());
  ASSERT_TRUE(settings) << settings.error();
  EXPECT_EQ(*settings, AppSettings{});
  EXPECT_FALSE(exists(dir_ / "data"));
}

TEST_F(SettingsStore, SaveNormalisesAndLoadReadsItBack) {
  AppSettings settings;
  // "/x" repeats "/x/" and goes, along with its flags; "/X" is another path and stays.
  settings.watch_folders = {
      {"/x/", true, false}, {"/x", false, true}, {"", true, true}, {"/X", false, false}};
  settings.stabilization_wait_ms = 60000;
  ASSERT_TRUE(save_settings_to_file(path(), settings));
  AppSettings expected;
  expected.watch_folders = {{"/x/", true, false}, {"/X", false, false}};
  expected.stabilization_wait_ms = 10000;
  // The file holds the normalised record, not the one passed in.
  EXPECT_EQ(read_file(path()), render_settings_file(expected).value());
  EXPECT_EQ(load_settings_from_file(path()).value(), expected);
  // The lock file stays next to the settings, and no temporary file may be left.
  EXPECT_EQ(list_names(dir_ / "data"),
            (std::vector<std::string>{"settings.json", "settings.json.lock"}));
}

// A file edited by hand can hold repeated folders or a wait out of range. Loading repairs that in
// the record it returns: "/a/." is dropped as a repeat of "/a", and 0 becomes 1000.
TEST_F(SettingsStore, LoadNormalises) {
  write_settings(R"({"watchFolders":[{"path":"/a","recursive":true,"enabled":true},)"
             R"({"path":"/a/.","recursive":false,"enabled":false}],"autoWatchEnabled":false,)"
             R"("launchAtLogin":false,"stabilizationWaitMs":0,"defaultRecursive":true})");
  auto settings = load_settings_from_file(path());
  ASSERT_TRUE(settings) << settings.error();
  EXPECT_EQ(settings->watch_folders, (std::vector<WatchFolder>{{"/a", true, true}}));
  EXPECT_EQ(settings->stabilization_wait_ms, 1000u);
}

// The record has no place for unknown keys, so what the reader skips is gone as soon as the record
// is written back.
TEST_F(SettingsStore, UnknownKeyIsDroppedByTheNextSave) {
  write_settings(R"({"watchFolders":[],"autoWatchEnabled":false,"launchAtLogin":false,)"
             R"("stabilizationWaitMs":3000,"defaultRecursive":true,"theme":"dark"})");
  auto settings = load_settings_from_file(path());
  ASSERT_TRUE(settings) << settings.error();
  ASSERT_TRUE(save_settings_to_file(path(), *settings));
  EXPECT_EQ(read_file(path()).find("theme"), std::string::npos);
}

TEST_F(SettingsStore, UnreadableFilesAreErrorsAndStayAsTheyAre) {
  const std::string missing_key =
      R"({"watchFolders":[],"autoWatchEnabled":false,"launchAtLogin":false,)"
      R"("stabilizationWaitMs":3000})";
  write_settings(missing_key);
  auto settings = load_settings_from_file(path());
  ASSERT_FALSE(settings);
  // Column 93 is the closing brace: a missing field can be known only once the object ends.
  EXPECT_EQ(settings.error(), "failed to parse settings " + path() +
                                  ": missing field `defaultRecursive` at line 1 column 93");
  // A file that cannot be parsed is not replaced by the defaults, so the user can still mend it.
  EXPECT_EQ(read_file(path()), missing_key);

  // These three bytes encode the surrogate U+D800, which UTF-8 does not allow. The bytes are
  // checked before parsing, hence "failed to read" and not "failed to parse".
  write_settings("{\"watchFolders\":[{\"path\":\"\xED\xA0\x80\"}]}");
  settings = load_settings_from_file(path());
  ASSERT_FALSE(settings);
  EXPECT_EQ(settings.error(),
            "failed to read settings " + path() + ": stream did not contain valid UTF-8");
}

TEST_F(SettingsStore, FolderAndSymbolicLinkLoopAreReadErrors) {
  // This creates a folder called settings.json where the file should be.
  std::filesystem::create_directories(path());
  auto folder = load_settings_from_file(path());
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error(), "failed to read settings " + path() + ": Is a directory (os error 21)");

  const std::string loop = dir_ / "loop.json";
  // The link names itself, so following it can never reach a file.
  std::filesystem::create_symlink(loop, loop);
  auto looped = load_settings_from_file(loop);
  ASSERT_FALSE(looped);
  EXPECT_EQ(looped.error(), "failed to read settings " + loop +
                                ": Too many levels of symbolic links (os error 40)");
}

TEST_F(SettingsStore, PathsInErrorsAreShownInDisplayForm) {
  // Linux allows any byte but a slash and NUL in a file name, so such a path can exist; the error
  // shows U+FFFD in place of the bad byte.
  const std::string odd = dir_ / "bad\xFF.json";
  write_file(odd, "{");
  auto settings = load_settings_from_file(odd);
  ASSERT_FALSE(settings);
  // Just the part before the first ": " is compared, since the parser's message is covered
  // elsewhere.
  EXPECT_EQ(settings.error().substr(0, settings.error().find(": ")),
            "failed to parse settings " + (dir_ / "bad\xEF\xBF\xBD.json"));
}

TEST_F(SettingsStore, SaveErrorTexts) {
  // A regular file stands where the settings folder would have to be created, so mkdir's EEXIST is
  // reported.
  write_file(dir_ / "blocker", "a file");
  auto blocked = save_settings_to_file(dir_ / "blocker/settings.json", AppSettings{});
  ASSERT_FALSE(blocked);
  EXPECT_EQ(blocked.error(), "failed to create settings directory " + (dir_ / "blocker") +
                                 ": File exists (os error 17)");

  write_settings("old");
  AppSettings bad;
  // The byte C0 cannot occur in UTF-8. The record is rendered before the file is touched, so "old"
  // is still there afterwards.
  bad.watch_folders = {{"/\xC0", true, true}};
  auto unserializable = save_settings_to_file(path(), bad);
  ASSERT_FALSE(unserializable);
  EXPECT_EQ(unserializable.error(),
            "failed to serialize settings: path contains invalid UTF-8 characters");
  EXPECT_EQ(read_file(path()), "old");

  std::filesystem::remove(path());
  std::filesystem::create_directories(path());
  auto over_folder = save_settings_to_file(path(), AppSettings{});
  ASSERT_FALSE(over_folder);
  EXPECT_EQ(over_folder.error(),
            "failed to write settings " + path() + ": Is a directory (os error 21)");
  // The settings.json listed here is the folder itself; the failed save left no temporary file
  // beside it.
  EXPECT_EQ(list_names(dir_ / "data"),
            (std::vector<std::string>{"settings.json", "settings.json.lock"}));
}

// A full disk is played by a file size limit in a child process: the write fails part way.
TEST_F(SettingsStore, FailedWriteKeepsTheOldFileAndLeavesNoTemporaryFile) {
  ASSERT_TRUE(save_settings_to_file(path(), valid_record()));
  const std::string before = read_file(path());
  // The size limit applies to the whole process, so it is set in a child and the other tests keep
  // theirs.
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // With SIGXFSZ ignored, a write past the limit fails with EFBIG; by default the signal would
  // kill the child before it could check the error. The child leaves through _exit, so destructors
  // and test reporting are not run a second time there.
  if (child == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    // Files may grow to 64 bytes, while the 500-byte path alone makes the new text several times
    // larger.
    rlimit limit{64, 64};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    AppSettings big;
    big.watch_folders = {{std::string(500, 'x'), true, true}};
    auto saved = save_settings_to_file(path(), big);
    bool expected = !saved && saved.error() == "failed to write settings " + path() +
                                                   ": File too large (os error 27)";
    ::_exit(expected ? 0 : 1);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  // A child ended by a signal has no exit status, so this is checked before the status is read.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(read_file(path()), before);
  EXPECT_EQ(list_names(dir_ / "data"),
            (std::vector<std::string>{"settings.json", "settings.json.lock"}));
}

// A settings record is small: a huge file is refused before it is read into memory, and one that
// sits just at the bound is read.
TEST_F(SettingsStore, AFileOver16MiBIsRefused) {
  // The bound itself is allowed: 16 MiB is 16777216 bytes and passes, 16777217 is refused. The
  // sizes are 64-bit because 4 << 30 does not fit in an int.
  for (const auto& [size, refused] : {std::pair{uint64_t{4} << 30, true},
                                      std::pair{(uint64_t{16} << 20) + 1, true},
                                      std::pair{uint64_t{16} << 20, false}}) {
    SCOPED_TRACE(size);
    std::filesystem::create_directories(dir_ / "data");
    const std::string text = *render_settings_file(valid_record());
    write_file(path(), text);
    // Growing a file this way usually leaves a hole that takes no space, so the 4 GiB case needs
    // neither the disk nor the time to write it.
    std::filesystem::resize_file(path(), size);
    // The added part reads as NUL bytes, which JSON does not accept between or after values. The
    // size that must load is therefore filled with spaces from the end of the record on; "r+"
    // opens the file without emptying it.
    if (!refused) {
      // Blank space after the record is still JSON.
      std::FILE* file = std::fopen(path().c_str(), "r+");
      ASSERT_NE(file, nullptr);
      std::string blank(size - text.size(), ' ');
      std::fseek(file, static_cast<long>(text.size()), SEEK_SET);
      std::fwrite(blank.data(), 1, blank.size(), file);
      std::fclose(file);
    }
    auto loaded = load_settings_from_file(path());
    if (refused) {
      ASSERT_FALSE(loaded);
      EXPECT_EQ(loaded.error(),
                "failed to read settings " + path() + ": the file is larger than 16 MiB");
    } else {
      ASSERT_TRUE(loaded) << loaded.error();
      EXPECT_EQ(*loaded, valid_record().normalized());
    }
  }
}

TEST_F(SettingsStore, ReplacementIsPrivateAndKeepsSymbolicLinks) {
  ASSERT_TRUE(save_settings_to_file(path(), AppSettings{}));
  ::chmod(path().c_str(), 0644);
  ASSERT_TRUE(save_settings_to_file(path(), valid_record()));
  struct stat info {};
  ASSERT_EQ(::stat(path().c_str(), &info), 0);
  // The mode is set anew by the save and not taken from the file it replaces, which had been
  // opened to 0644.
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  const std::string link = dir_ / "link.json";
  std::filesystem::create_symlink(path(), link);
  // Saving through a link has to replace the file it points to; renaming a new file over the link
  // itself would turn it into a regular file and leave the old target behind.
  ASSERT_TRUE(save_settings_to_file(link, AppSettings{}));
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_EQ(read_file(path()), render_settings_file(AppSettings{}).value());
}

TEST_F(SettingsStore, RelativePathIsWrittenInTheWorkingFolder) {
  const auto previous = std::filesystem::current_path();
  std::filesystem::current_path(dir_.path());
  auto saved = save_settings_to_file("settings.json", valid_record());
  auto loaded = load_settings_from_file("settings.json");
  // The working folder belongs to the whole process, so it is put back before the assertions,
  // which can leave the test early.
  std::filesystem::current_path(previous);
  ASSERT_TRUE(saved) << saved.error();
  EXPECT_EQ(loaded.value(), valid_record());
}

// A process saving in a loop is killed at random moments: the file is always whole, old or new.
TEST_F(SettingsStore, KilledSaverNeverLeavesAHalfWrittenFile) {
  // The two records differ in content and length, so a mix of both or a cut-off text equals
  // neither. They have to match the ones the helper process saves in turn.
  AppSettings first;
  first.watch_folders = {{"/first/folder", true, true}};
  AppSettings second;
  second.watch_folders = {{"/second/folder/with/a/longer/path", false, true},
                          {"/second/other", true, false}};
  second.auto_watch_enabled = true;
  second.stabilization_wait_ms = 5000;
  const std::string first_text = render_settings_file(first).value();
  const std::string second_text = render_settings_file(second).value();

  // The fixed seed gives the same pauses in each run, from 0 to 20 ms; the moment of the kill
  // still varies with scheduling.
  std::mt19937 random(12345);
  std::uniform_int_distribution<int> pause_us(0, 20000);
  for (int round = 0; round < 40; ++round) {
    test::ChildProcess saver({DAON_STATE_TEST_HELPER, "save-loop", path()});
    // Waiting for this line keeps the kill from landing during start-up. As the pause can be 0, a
    // complete file has to exist by the time the helper prints it.
    ASSERT_EQ(saver.read_line(), "ready");
    std::this_thread::sleep_for(std::chrono::microseconds(pause_us(random)));
    // SIGKILL cannot be caught, so the saver gets no chance to finish or tidy up, and wait makes
    // sure it is gone before the file is read.
    saver.send(SIGKILL);
    saver.wait();
    const std::string text = read_file(path());
    ASSERT_TRUE(text == first_text || text == second_text) << "round " << round << ":\n" << text;
    // Loading has to work too, whatever the killed saver left in the folder, and the next round
    // starts from that same state.
    ASSERT_TRUE(load_settings_from_file(path()));
  }
}

}  // namespace
}  // namespace daon::state
