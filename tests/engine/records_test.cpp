/*
 * Compares the JSON text of scan targets and rename results with whole expected strings, which
 * fixes key names, key order and the form of absent values at once.
 */
#include "engine/records.h"

#include <gtest/gtest.h>

namespace daon::engine {
namespace {

// The paths hold the byte FF, which is not valid UTF-8, and the original name is decomposed
// Hangul. The first must come out as U+FFFD, the second unchanged and still decomposed.
const ScanTarget kTarget{EntryKind::file,
                         "/a/b\xFF/\xE1\x84\x92\xE1\x85\xA1.txt",
                         "/a/b\xFF",
                         "\xE1\x84\x92\xE1\x85\xA1.txt",
                         "하.txt",
                         "하_1.txt",
                         true};

TEST(Records, WriteScanTargetsWithEveryKeyInOrder) {
  EXPECT_EQ(to_json(kTarget).dump(),
            "{\"kind\":\"file\",\"path\":\"/a/b\uFFFD/\u1112\u1161.txt\",\"parentPath\":"
            "\"/a/b\uFFFD\",\"originalName\":\"\u1112\u1161.txt\",\"normalizedName\":\"하.txt\","
            "\"finalName\":\"하_1.txt\",\"collision\":true}");
}

TEST(Records, WriteRenameResultsWithNullsForAbsentTexts) {
  // Absent texts are written as null and their keys stay, so both outcomes have the same set of
  // keys.
  const RenameResult failed{
      RenameStatus::failed, EntryKind::file, "/x/\xFF", std::nullopt, "a", "b", false, "Missing"};
  EXPECT_EQ(
      to_json(failed).dump(),
      "{\"status\":\"failed\",\"kind\":\"file\",\"originalPath\":\"/x/\uFFFD\",\"finalPath\":null,"
      R"("originalName":"a","finalName":"b","collision":false,"reason":"Missing"})");
  const RenameResult renamed{
      RenameStatus::success, EntryKind::directory, "/x/a", "/x/b", "a", "b", false, std::nullopt};
  EXPECT_EQ(to_json(renamed).dump(),
            R"({"status":"success","kind":"directory","originalPath":"/x/a","finalPath":"/x/b",)"
            R"("originalName":"a","finalName":"b","collision":false,"reason":null})");
}

}  // namespace
}  // namespace daon::engine
