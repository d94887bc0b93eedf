#include "state/utf8_check.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "common/file_helpers.h"
#include "common/temp_dir.h"
#include "state/activity_log.h"
#include "test_support.h"

namespace daon::state {
namespace {

struct ChunkCase {
  std::string bytes;
  std::optional<size_t> unfinished;  // nothing: not UTF-8
};

TEST(Utf8Check, ChunksAreCheckedByTheUnicodeRules) {
  const std::string ascii(40, 'a');
  const std::vector<ChunkCase> cases = {
      {"", 0},
      {ascii, 0},
      {ascii + "\xED\x95\x9C" + ascii, 0},             // Hangul
      {ascii + "\xE0\xA0\x80", 0},                     // first three-byte character
      {ascii + "\xE0\x80\x80", std::nullopt},          // overlong
      {ascii + "\xED\x9F\xBF", 0},                     // last before the surrogates
      {ascii + "\xED\xA0\x80" + ascii, std::nullopt},  // a surrogate
      {ascii + "\xEF\xBF\xBF", 0},
      {"\xC2\x80\xDF\xBF", 0},
      {"\xC0\x80", std::nullopt},
      {"\xF0\x90\x80\x80\xF4\x8F\xBF\xBF", 0},
      {"\xF4\x90\x80\x80", std::nullopt},  // beyond U+10FFFF
      {"\xF5\x80\x80\x80", std::nullopt},
      {"\x80", std::nullopt},
      {ascii + "\xEC\x95\x41", std::nullopt},  // continuation missing mid-text
      {ascii + "\xED", 1},                     // cut by the chunk's end
      {ascii + "\xED\x95", 2},
      {ascii + "\xF0\x9F\x98", 3},
      {"\xC3", 1},
      {std::string(17, 'a') + "\xFF", 1},  // a bad lead at the very end is left for
                                           // the next chunk (and the file's end)
  };
  for (const auto& c : cases) EXPECT_EQ(check_utf8_chunk(c.bytes), c.unfinished) << c.bytes;
}

// The file is checked in chunks of 256 KiB: a character across a chunk border is whole, and a
// broken one there is still found.
TEST(Utf8Check, CharactersAcrossTheReadChunkBorder) {
  test::TempDir dir;
  const std::string path = dir / "activity.jsonl";
  const std::string line =
      R"({"timestampMs":1,"status":"s","kind":"k","originalPath":"/a","originalName":"a",)"
      R"("finalName":"b","collision":false})";
  for (size_t shift = 0; shift < 4; ++shift) {
    const size_t border = 256 * 1024;
    std::string text(border - 1 - shift, ' ');
    text += "\xF0\x9F\x98\x80\n" + line + "\n";
    test::write_file(path, text);
    auto entries = read_recent_logs(path, 10);
    ASSERT_TRUE(entries) << entries.error();
    EXPECT_EQ(entries->size(), 1u);

    text[border - 1 - shift + 3] = 'x';  // the character's last byte
    test::write_file(path, text);
    // The line with the broken character is passed over; the entry after it still counts.
    auto broken = read_recent_logs(path, 10);
    ASSERT_TRUE(broken) << shift;
    EXPECT_EQ(broken->size(), 1u);
  }
}

}  // namespace
}  // namespace daon::state
