/*
 * Covers the activity log from one line of JSON to a file shared by several writers. Entries are
 * made from rename results, written as one line each and read back from the end of the file,
 * newest first. The line tests settle what is written and what the parser accepts; the file tests
 * then append and read under a temporary folder, with damaged lines, missing folders and error
 * texts. A plain forward reader serves as the reference for random files. The last tests append
 * from several threads and processes and then check each line of the file.
 */
#include "state/activity_log.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <thread>

#include "common/child_process.h"
#include "common/file_helpers.h"
#include "common/temp_dir.h"
#include "support/json_reading.h"
#include "support/path_text.h"
#include "test_support.h"

namespace daon::state {
namespace {

using engine::RenameResult;
using test::exists;
using test::read_file;
using test::result_named;
using test::TempDir;
using test::write_file;

// Keeps the order of the entries, so comparing names also checks which entry is newest.
std::vector<std::string> names_of(const std::vector<LogEntry>& entries) {
  std::vector<std::string> names;
  for (const auto& entry : entries) names.push_back(entry.result.original_name);
  return names;
}

// Gives the line without its line feed; callers add the ending they want to test. The fixed
// timestamp keeps the text the same from run to run.
std::string line_named(const std::string& name, uint64_t timestamp = 1) {
  return serialize_log_entry(LogEntry{timestamp, logged_result(result_named(name))}).value();
}

TEST(LogLine, WrittenCompactWithEveryKeyInOrder) {
  RenameResult result;
  result.status = engine::RenameStatus::failed;
  result.kind = engine::EntryKind::directory;
  result.original_path = "/사진/폴더";
  result.original_name = "폴더";
  result.final_name = "폴더";
  // The unset final path and reason are written as null rather than left out.
  EXPECT_EQ(serialize_log_entry(LogEntry{1700000000123, logged_result(result)}).value(),
            R"({"timestampMs":1700000000123,"status":"failed","kind":"directory",)"
            R"("originalPath":"/사진/폴더","finalPath":null,"originalName":"폴더",)"
            R"("finalName":"폴더","collision":false,"reason":null})");

  // A line feed inside a value must come out escaped, since a raw one would split the entry over
  // two lines of the log.
  result.final_path = "/a\"b\n";
  result.reason = "stable";
  result.collision = true;
  // 2^128 - 1, the largest timestamp an entry can hold. It has 39 digits and fits no 64-bit
  // number, so the start of the line is checked as text before it is parsed back.
  const auto max = ~static_cast<unsigned __int128>(0);
  std::string line = serialize_log_entry(LogEntry{max, logged_result(result)}).value();
  EXPECT_TRUE(line.starts_with(R"({"timestampMs":340282366920938463463374607431768211455,)"))
      << line;
  EXPECT_NE(line.find(R"("finalPath":"/a\"b\n")"), std::string::npos);
  auto back = parse_log_line(line);
  ASSERT_TRUE(back);
  EXPECT_TRUE(back->timestamp_ms == max);
  EXPECT_EQ(back->result, logged_result(result));
}

TEST(LogLine, TextThatIsNotUtf8IsWrittenInDisplayForm) {
  struct Case {
    // Puts bytes that are not UTF-8 into one field of an otherwise good result. The plus before
    // each lambda below turns it into this plain function pointer.
    void (*spoil)(RenameResult&);
    const char* key;
    std::string shown;
  };
  const Case cases[] = {
      {+[](RenameResult& r) { r.original_path = "/srv/\xFF/a"; }, "originalPath", "/srv/\uFFFD/a"},
      {+[](RenameResult& r) { r.final_path = "\xC3"; }, "finalPath", "\uFFFD"},
      {+[](RenameResult& r) {
         // Split in two because "\x80a" would be read as one longer hex escape.
         r.original_name =
             "\x80"
             "a";
       },
       "originalName", "\uFFFDa"},
      {+[](RenameResult& r) { r.reason = "\xED\xA0\x80"; }, "reason", "\uFFFD\uFFFD\uFFFD"},
  };
  for (const auto& c : cases) {
    RenameResult result = result_named("a");
    c.spoil(result);
    auto line = serialize_log_entry(LogEntry{1, logged_result(result)});
    ASSERT_TRUE(line) << c.key;
    // Parsing is a check of its own: the parser refuses text that is not UTF-8, so the line has to
    // be well formed before its field is compared. A lone lead byte gives one U+FFFD, the three
    // bytes of an encoded surrogate give three.
    EXPECT_EQ(Json::parse(*line)[c.key], c.shown) << *line;
  }
}

TEST(LogLine, EntryIsStampedWithTheWallClock) {
  using namespace std::chrono;
  auto now = [] {
    return static_cast<uint64_t>(
        duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count());
  };
  // The entry is made between two readings of the same clock, so its time must lie within them
  // whatever the speed of the machine.
  const uint64_t before = now();
  LogEntry entry = make_log_entry(result_named("a"));
  const uint64_t after = now();
  EXPECT_GE(entry.timestamp_ms, before);
  EXPECT_LE(entry.timestamp_ms, after);
  EXPECT_EQ(entry.result, logged_result(result_named("a")));
}

TEST(LogLine, AnswerFormKeepsKeysOrderAndNulls) {
  RenameResult result = result_named("a");
  // An absent path has to show up as a null under its key, not vanish from the answer.
  result.final_path.reset();
  EXPECT_EQ(to_json(LogEntry{42, logged_result(result)}).dump(),
            R"({"timestampMs":42,"status":"success","kind":"file","originalPath":"/folder/a",)"
            R"("finalPath":null,"originalName":"a","finalName":"a-final","collision":false,)"
            R"("reason":null})");
  // No entries must give an empty array; a null would be a different type for the reader.
  EXPECT_EQ(to_json(std::vector<LogEntry>{}).dump(), "[]");
}

// The name ends up in the test's own name, so it may hold only letters, digits and underscores and
// must differ from the others.
struct LineCase {
  const char* name;
  std::string line;
  bool valid;
};

// Found by GoogleTest when it prints a parameter. Without it a failure would print the whole case,
// and some of the lines are hundreds of thousands of characters long.
void PrintTo(const LineCase& c, std::ostream* out) { *out << c.name; }

class LogLineReading : public testing::TestWithParam<LineCase> {};

TEST_P(LogLineReading, AcceptsOnlyWholeEntries) {
  EXPECT_EQ(parse_log_line(GetParam().line).has_value(), GetParam().valid);
}

// Head and tail together make the smallest valid line. The head ends in a comma and the tail
// closes the object, so a piece put between them must end in a comma too; the head alone serves as
// a line that was cut short.
const std::string kHead =
    R"({"timestampMs":1,"status":"success","kind":"file","originalPath":"/a",)";
const std::string kTail = R"("originalName":"a","finalName":"b","collision":false})";

INSTANTIATE_TEST_SUITE_P(
    Cases, LogLineReading,
    testing::Values(
        LineCase{"without_optional_keys", kHead + kTail, true},
        LineCase{"with_nulls", kHead + R"("finalPath":null,"reason":null,)" + kTail, true},
        LineCase{"with_texts", kHead + R"("finalPath":"/b","reason":"x",)" + kTail, true},
        LineCase{"extra_keys", kHead + R"("more":{"a":[1,2,{"b":null}]},"x":1.5,)" + kTail, true},
        LineCase{"surrounding_whitespace", " \t" + kHead + kTail + " \r", true},
        LineCase{"escaped_nul", kHead + R"("reason":"\u0000",)" + kTail, true},
        LineCase{"free_status_text",
                 R"({"timestampMs":1,"status":"odd","kind":"?","originalPath":"",)" + kTail, true},
        LineCase{"missing_collision", kHead + R"("originalName":"a","finalName":"b"})", false},
        LineCase{"missing_timestamp", R"({"status":"s","kind":"k","originalPath":"/a",)" + kTail,
                 false},
        LineCase{"duplicate_known_key", kHead + R"("status":"again",)" + kTail, false},
        LineCase{"duplicate_unknown_key", kHead + R"("x":1,"x":1,)" + kTail, false},
        LineCase{"duplicate_optional_key", kHead + R"("reason":null,"reason":"r",)" + kTail, false},
        LineCase{"collision_as_text",
                 kHead + R"("originalName":"a","finalName":"b","collision":"false"})", false},
        LineCase{"status_as_number",
                 R"({"timestampMs":1,"status":5,"kind":"file","originalPath":"/a",)" + kTail,
                 false},
        LineCase{"final_path_as_bool", kHead + R"("finalPath":false,)" + kTail, false},
        LineCase{"reason_as_object", kHead + R"("reason":{},)" + kTail, false},
        LineCase{"timestamp_as_text",
                 R"({"timestampMs":"1","status":"s","kind":"k","originalPath":"/a",)" + kTail,
                 false},
        LineCase{"timestamp_negative",
                 R"({"timestampMs":-1,"status":"s","kind":"k","originalPath":"/a",)" + kTail,
                 false},
        LineCase{"timestamp_minus_zero",
                 R"({"timestampMs":-0,"status":"s","kind":"k","originalPath":"/a",)" + kTail,
                 false},
        LineCase{"timestamp_fraction",
                 R"({"timestampMs":1.0,"status":"s","kind":"k","originalPath":"/a",)" + kTail,
                 false},
        LineCase{"timestamp_exponent",
                 R"({"timestampMs":1e3,"status":"s","kind":"k","originalPath":"/a",)" + kTail,
                 false},
        LineCase{
            "timestamp_65_bits",
            R"({"timestampMs":18446744073709551616,"status":"s","kind":"k","originalPath":"/a",)" +
                kTail,
            true},
        LineCase{
            "timestamp_129_bits",
            R"({"timestampMs":340282366920938463463374607431768211456,"status":"s","kind":"k","originalPath":"/a",)" +
                kTail,
            false},
        LineCase{"timestamp_overflowing_double",
                 R"({"timestampMs":1)" + std::string(400, '0') +
                     R"(,"status":"s","kind":"k","originalPath":"/a",)" + kTail,
                 false},
        LineCase{"array", "[" + kHead + kTail + "]", false}, LineCase{"number", "5", false},
        LineCase{"null", "null", false},
        LineCase{"two_objects", kHead + kTail + kHead + kTail, false},
        LineCase{"cut_short", kHead, false},
        LineCase{"raw_nul", kHead + std::string("\"x\":\"\0\",", 8) + kTail, false},
        LineCase{
            "deeply_nested_extra",
            kHead + "\"x\":" + std::string(200000, '[') + std::string(200000, ']') + "," + kTail,
            true},
        LineCase{"deeply_nested_unclosed", kHead + "\"x\":" + std::string(200000, '{'), false}),
    [](const auto& info) { return std::string(info.param.name); });

// A status or kind this version does not know (another version's, a hand edit) is kept as its
// text, in the answer and when the line is written again.
TEST(LogLineReading, ShowsAnyStatusAndKindTextAsWritten) {
  // Has all nine keys in the order they are written, nulls included, so writing the entry again
  // must give exactly this text.
  const std::string line =
      R"({"timestampMs":1,"status":"odd","kind":"?","originalPath":"","finalPath":null,)"
      R"("originalName":"a","finalName":"b","collision":false,"reason":null})";
  auto entry = parse_log_line(line);
  ASSERT_TRUE(entry);
  EXPECT_EQ(to_json(*entry)["status"], "odd");
  EXPECT_EQ(to_json(*entry)["kind"], "?");
  EXPECT_EQ(serialize_log_entry(*entry).value(), line);
}

TEST(LogLineReading, KeepsEveryBitOfLargeTimestamps) {
  auto entry = parse_log_line(R"({"timestampMs":18446744073709551616,"status":"s","kind":"k",)"
                              R"("originalPath":"/a",)" +
                              kTail);
  ASSERT_TRUE(entry);
  // The cast comes before the addition; in 64 bits, UINT64_MAX + 1 would wrap to 0.
  EXPECT_TRUE(entry->timestamp_ms == static_cast<unsigned __int128>(UINT64_MAX) + 1);
  // 2^64 is a power of two, so a double holds it exactly and the comparison needs no tolerance.
  EXPECT_EQ(to_json(*entry)["timestampMs"].get<double>(), 18446744073709551616.0);
}

// The log lies in a "data" folder that does not exist at first, which lets tests see whether a
// call creates it.
class ActivityLog : public testing::Test {
 protected:
  std::string path() const { return dir_ / "data/activity.jsonl"; }
  void write_log(const std::string& text) const { write_file(path(), text); }
  std::vector<std::string> recent(uint64_t limit) const {
    auto entries = read_recent_logs(path(), limit);
    // The error is read only when the check fails, so streaming it is fine for a good result. A
    // failed read is reported here and then gives an empty list.
    EXPECT_TRUE(entries) << entries.error();
    return entries ? names_of(*entries) : std::vector<std::string>{};
  }

  TempDir dir_;
};

TEST_F(ActivityLog, EmptyAppendTouchesNothing) {
  // An empty batch succeeds before any folder or file is made.
  ASSERT_TRUE(append_rename_results(path(), {}));
  EXPECT_FALSE(exists(dir_ / "data"));
}

TEST_F(ActivityLog, AppendsLinesInOrderAndReadsNewestFirst) {
  ASSERT_TRUE(append_rename_results(
      path(), {result_named("one"), result_named("two"), result_named("three")}));
  const std::string text = read_file(path());
  // One line feed for each entry, the last one included.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 3);
  EXPECT_EQ(recent(2), (std::vector<std::string>{"three", "two"}));
  EXPECT_EQ(recent(10), (std::vector<std::string>{"three", "two", "one"}));
  // A limit far above the number of entries just gives them all; it must not be used as a size to
  // set aside or overflow in a sum.
  EXPECT_EQ(recent(UINT64_MAX), (std::vector<std::string>{"three", "two", "one"}));

  auto entries = read_recent_logs(path(), 1).value();
  EXPECT_EQ(entries[0].result, logged_result(result_named("three")));
}

TEST_F(ActivityLog, NoLogIsAnEmptyList) {
  // A log that does not exist yet is no error, and reading must not create its folder.
  EXPECT_TRUE(recent(10).empty());
  EXPECT_FALSE(exists(dir_ / "data"));
}

TEST_F(ActivityLog, LimitZeroDoesNotTouchTheDisk) {
  write_log("\xFF\n");
  EXPECT_TRUE(recent(0).empty());
}

TEST_F(ActivityLog, SkipsWhatIsNotAnEntryAndCountsOnlyEntries) {
  // Only a, b and c are entries. Between them stand blank lines, broken JSON, an array and an
  // object without its collision key, with both kinds of line ending.
  write_log(line_named("a") + "\r\n" + "\n" + "   \t \r\n" + "{broken\n" + line_named("b") + "\n" +
            "[1,2]\n" + kHead + R"("originalName":"a","finalName":"b"})" + "\n" + line_named("c") +
            "\r\n" + "\n\n" + "not json at all");
  EXPECT_EQ(recent(10), (std::vector<std::string>{"c", "b", "a"}));
  // Text that is no entry follows c at the end of the file, yet the limit of 2 is still filled
  // with c and b: skipped lines do not use it up.
  EXPECT_EQ(recent(2), (std::vector<std::string>{"c", "b"}));
}

TEST_F(ActivityLog, LastLineWithoutLineFeedCounts) {
  // The closing line feed is missing but the JSON of b is complete, so b counts as an entry.
  write_log(line_named("a") + "\n" + line_named("b"));
  EXPECT_EQ(recent(10), (std::vector<std::string>{"b", "a"}));
}

// One bad line (a write cut inside a character by an older version, a hand edit) is passed over;
// it used to fail every later read.
TEST_F(ActivityLog, ALineThatIsNotUtf8IsPassedOver) {
  struct Case {
    std::string text;
    std::vector<std::string> names;
  };
  // The bad bytes stand between good lines, at the start, and at the end without a line feed; then
  // come a surrogate inside a JSON string and a line cut after 60 bytes. That cut falls within the
  // originalPath key, so the line is refused as unfinished JSON. In each case the good lines
  // around must still be read.
  for (const Case& c : {
           Case{line_named("a") + "\n\xFF\n" + line_named("b") + "\n", {"b", "a"}},
           Case{"\xC3\n" + line_named("a") + "\n", {"a"}},
           Case{line_named("a") + "\n" + line_named("b") + "\n\xE2\x82", {"b", "a"}},
           Case{"{\"x\":\"\xED\xA0\x80\"}\n" + line_named("a") + "\n", {"a"}},
           Case{line_named("a") + "\n" + line_named("\xED\x95").substr(0, 60) + "\n", {"a"}},
       }) {
    write_log(c.text);
    EXPECT_EQ(recent(10), c.names);
  }
}

TEST_F(ActivityLog, ReadErrorTexts) {
  // A folder where the log should be. Linux lets it be opened for reading and fails on the first
  // read, so the text speaks of reading a line and not of opening.
  std::filesystem::create_directories(path());
  auto folder = read_recent_logs(path(), 10);
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error(), "failed to read log line: Is a directory (os error 21)");

  const std::string loop = dir_ / "loop.jsonl";
  // A link to itself can never be resolved, so here it is the opening that fails.
  std::filesystem::create_symlink(loop, loop);
  auto looped = read_recent_logs(loop, 10);
  ASSERT_FALSE(looped);
  EXPECT_EQ(looped.error(), "failed to open log file " + loop +
                                ": Too many levels of symbolic links (os error 40)");
}

TEST_F(ActivityLog, AppendErrorTexts) {
  // A plain file takes the place of the log's folder, so creating that folder fails before any log
  // is opened.
  write_file(dir_ / "blocker", "a file");
  auto blocked = append_rename_results(dir_ / "blocker/activity.jsonl", {result_named("a")});
  ASSERT_FALSE(blocked);
  EXPECT_EQ(blocked.error(),
            "failed to create log directory " + (dir_ / "blocker") + ": File exists (os error 17)");

  // Opened for writing, a folder is refused at once; the same setup gives another text when the
  // log is read.
  std::filesystem::create_directories(path());
  auto folder = append_rename_results(path(), {result_named("a")});
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error(), "failed to open log file " + path() + ": Is a directory (os error 21)");
  // The folder is empty, so this removes it and frees the path for a real log file.
  std::filesystem::remove(path());

  RenameResult bad = result_named("bad");
  bad.original_path = "/x\xFF";
  // A path that is not UTF-8 is written in display form: no line of the batch is lost.
  ASSERT_TRUE(append_rename_results(path(), {result_named("a"), bad, result_named("c")}));
  // The bad entry sits in the middle, so this shows that the lines before and after it are kept as
  // well.
  EXPECT_EQ(recent(10), (std::vector<std::string>{"c", "bad", "a"}));
}

TEST_F(ActivityLog, AnAppendAfterACutLineStartsOnALineOfItsOwn) {
  // Leaves b cut after 20 bytes and without a line feed, as an interrupted write would.
  write_log(line_named("a") + "\n" + line_named("b").substr(0, 20));
  ASSERT_TRUE(append_rename_results(path(), {result_named("c")}));
  ASSERT_TRUE(append_rename_results(path(), {result_named("d")}));
  const std::string text = read_file(path());
  // a, the remains of b, c and d make four lines. The first append has to end the cut line, or c
  // would be joined to it and lost; the second finds a proper ending and must add no blank line.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 4);
  EXPECT_EQ(recent(10), (std::vector<std::string>{"d", "c", "a"}));
}

TEST_F(ActivityLog, RemovedLogIsCreatedAgainWithItsFolder) {
  ASSERT_TRUE(append_rename_results(path(), {result_named("a")}));
  // Takes the folder away between two appends, so the second one cannot rely on anything the first
  // has set up.
  std::filesystem::remove_all(dir_ / "data");
  ASSERT_TRUE(append_rename_results(path(), {result_named("b")}));
  EXPECT_EQ(recent(10), std::vector<std::string>{"b"});
}

TEST_F(ActivityLog, LinesLongerThanTheReadBlock) {
  const std::string huge(300'000, 'x');
  // Two entries with names of 300,000 characters or more, and a blank line of 200,000 spaces, have
  // to be put together from several reads. The small entry between them would be lost or damaged
  // if a piece were joined in the wrong order.
  write_log(line_named(huge) + "\n" + line_named("small") + "\n" + std::string(200'000, ' ') +
            "\n" + line_named(huge + "2"));
  auto entries = read_recent_logs(path(), 10).value();
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].result.original_name, huge + "2");
  EXPECT_EQ(entries[1].result.original_name, "small");
  EXPECT_EQ(entries[2].result.original_name, huge);
}

// The reference: every line read from the first, as the log's rules describe.
Result<std::vector<std::string>> forward_reading(const std::string& text, uint64_t limit) {
  std::vector<std::string> valid;
  size_t start = 0;
  while (start < text.size()) {
    size_t feed = text.find('\n', start);
    // Without a further line feed the rest of the text is the last line.
    std::string line =
        text.substr(start, feed == std::string::npos ? std::string::npos : feed - start);
    // A carriage return belongs to the line ending only when a line feed follows it.
    if (feed != std::string::npos && !line.empty() && line.back() == '\r') line.pop_back();
    start = feed == std::string::npos ? text.size() : feed + 1;
    // Blank lines and lines that are not UTF-8 are passed over before the parser sees them.
    if (line.find_first_not_of(" \t\r\n\v\f") == std::string::npos) continue;
    if (!is_valid_utf8(line)) continue;
    if (auto entry = parse_log_line(line)) valid.push_back(entry->result.original_name);
  }
  std::vector<std::string> last;
  // Walks back from the newest entry and stops at the limit: with a, b, c and a limit of 2 it
  // gives c, b.
  for (auto it = valid.rbegin(); it != valid.rend() && last.size() < limit; ++it) {
    last.push_back(*it);
  }
  // This reading has no way to fail, so the comparison also demands that the real reader succeeds
  // each time.
  return last;
}

TEST_F(ActivityLog, TailReadingEqualsReadingEveryLine) {
  // A fixed seed, so a round that fails comes up again on the next run.
  std::mt19937 random(7);
  // Line endings, blanks, bits of JSON, one whole character and two kinds of broken UTF-8. Joined
  // at random they give blank, cut and glued lines.
  const std::vector<std::string> pieces = {"\n",           "\r\n", "\r",       " ",
                                           "\t",           "{",    "}",        "{\"a\":1}",
                                           "\xEB\x8B\xA4", "\xFF", "\xE2\x82", "null"};
  for (int round = 0; round < 300; ++round) {
    std::string text;
    const int parts = std::uniform_int_distribution<int>(0, 40)(random);
    for (int i = 0; i < parts; ++i) {
      const int choice = std::uniform_int_distribution<int>(0, 9)(random);
      // Four choices in ten add a real entry, the others a loose piece.
      if (choice < 4) {
        // About one entry in eight gets a name of 70,000 characters, so that lines of very
        // different lengths meet in one file.
        const size_t size = std::uniform_int_distribution<size_t>(0, 7)(random) == 0 ? 70'000 : 3;
        // No line feed is added: the entry counts only if the pieces around it happen to leave it
        // alone on its line.
        text += line_named("n" + std::to_string(i) + std::string(size, 'x'));
      } else {
        const size_t pick = std::uniform_int_distribution<size_t>(0, pieces.size() - 1)(random);
        // Bad UTF-8 only now and then, so most rounds compare real answers.
        if ((pieces[pick] == "\xFF" || pieces[pick] == "\xE2\x82") && random() % 8 != 0) continue;
        text += pieces[pick];
      }
    }
    write_log(text);
    // At most 40 parts are written, so 1000 stands for no limit, while the small ones make the
    // reader stop early.
    for (uint64_t limit : {1, 3, 10, 1000}) {
      auto expected = forward_reading(text, limit);
      auto actual = read_recent_logs(path(), limit);
      ASSERT_EQ(actual.has_value(), expected.has_value()) << "round " << round;
      if (actual) {
        ASSERT_EQ(names_of(*actual), *expected) << "round " << round << " limit " << limit;
      } else {
        ASSERT_EQ(actual.error(), expected.error());
      }
    }
  }
}

// Large batches go out in blocks of several lines: threads appending batches at once still leave
// every line whole, exactly once, and each batch in its own order.
TEST_F(ActivityLog, ConcurrentBatchesKeepWholeLines) {
  constexpr int kThreads = 3;
  constexpr int kBatches = 4;
  constexpr int kPerBatch = 60;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([this, t] {
      for (int b = 0; b < kBatches; ++b) {
        std::vector<RenameResult> batch;
        for (int i = 0; i < kPerBatch; ++i) {
          // Numbers run on through a thread's batches: item 5 of batch 2 is 2 * 60 + 5 = 125. This
          // is what makes the order checkable afterwards.
          batch.push_back(
              result_named(std::to_string(t) + "-" + std::to_string(b * kPerBatch + i)));
          // Lengths grow from 1000 to 3183, so line ends fall at uneven places and a batch comes
          // to more than 125,000 bytes.
          batch.back().reason = std::string(1000 + 37 * i, 'r');
        }
        ASSERT_TRUE(append_rename_results(path(), batch));
      }
    });
  }
  for (auto& thread : threads) thread.join();

  const std::string text = read_file(path());
  ASSERT_FALSE(text.empty());
  // With a line feed as the last byte, each search in the loop below finds one.
  ASSERT_EQ(text.back(), '\n');
  std::map<int, int> next_of_thread;
  size_t start = 0;
  while (start < text.size()) {
    const size_t feed = text.find('\n', start);
    auto entry = parse_log_line(std::string_view(text).substr(start, feed - start));
    ASSERT_TRUE(entry) << "torn line at byte " << start;
    const std::string& name = entry->result.original_name;
    const int thread = std::stoi(name.substr(0, name.find('-')));
    // The counter starts at 0 and goes up with each line, so a missing, repeated or misplaced
    // entry shows as a wrong number. Threads may alternate in the file; only the order within one
    // thread is fixed.
    EXPECT_EQ(std::stoi(name.substr(name.find('-') + 1)), next_of_thread[thread]++) << name;
    start = feed + 1;
  }
  // Catches entries missing at the end, which the loop cannot see: each thread must have reached 4
  // * 60 = 240.
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(next_of_thread[t], kBatches * kPerBatch);
}

// Several threads of this process and two other processes append at once: every line arrives
// whole, exactly once.
TEST_F(ActivityLog, ConcurrentAppendsNeverInterleave) {
  constexpr int kThreads = 4;
  constexpr int kPerThread = 400;
  constexpr int kPerProcess = 400;
  // The folder is there before any writer starts, so the writers compete over the file alone.
  std::filesystem::create_directories(dir_ / "data");

  // Each process gets a prefix of its own for its entries, which keeps the names in the file
  // distinct.
  test::ChildProcess first(
      {DAON_STATE_TEST_HELPER, "append", path(), std::to_string(kPerProcess), "process1"});
  test::ChildProcess second(
      {DAON_STATE_TEST_HELPER, "append", path(), std::to_string(kPerProcess), "process2"});
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([this, t] {
      for (int i = 0; i < kPerThread; ++i) {
        // A long name makes a torn line likely if writes were split.
        RenameResult result = result_named("thread" + std::to_string(t) + "-" + std::to_string(i));
        result.reason = std::string(3000, 'r');
        // One entry to a call, unlike the batches above, so the writers take turns as often as
        // possible. A failure here ends only this thread's work.
        ASSERT_TRUE(append_rename_results(path(), {result}));
      }
    });
  }
  // The file is read only after the threads and both processes are done, and an exit code of 0
  // tells that the helper succeeded.
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(first.wait(), 0);
  EXPECT_EQ(second.wait(), 0);

  const std::string text = read_file(path());
  std::map<std::string, int> seen;
  size_t start = 0;
  while (start < text.size()) {
    size_t feed = text.find('\n', start);
    ASSERT_NE(feed, std::string::npos) << "last line without its line feed";
    auto entry = parse_log_line(std::string_view(text).substr(start, feed - start));
    ASSERT_TRUE(entry) << "torn line at byte " << start;
    // Counts by name, as no order is expected between the writers.
    ++seen[entry->result.original_name];
    start = feed + 1;
  }
  // 4 * 400 from the threads and 2 * 400 from the processes make 2400 different names. A lost line
  // lowers this number; a doubled one is caught by the counts below.
  EXPECT_EQ(seen.size(), static_cast<size_t>(kThreads * kPerThread + 2 * kPerProcess));
  for (const auto& [name, count] : seen) ASSERT_EQ(count, 1) << name;
  // Checks the processes' entries by name, from 0 to 399, so the total cannot be reached with
  // other names in their place.
  for (int i = 0; i < kPerProcess; ++i) {
    EXPECT_TRUE(seen.contains("process1-" + std::to_string(i)));
    EXPECT_TRUE(seen.contains("process2-" + std::to_string(i)));
  }
}

}  // namespace
}  // namespace daon::state
