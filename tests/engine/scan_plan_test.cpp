/*
 * Checks that CompactScanPlan writes exactly the JSON text that dumping the matching ScanTarget
 * records gives. Each PlannedName goes to both sides in the same order, through add() on the plan
 * and to_scan_target() for the record list. The results are compared as whole strings, so spacing,
 * key order and escaping all count.
 */
#include "engine/plan/scan_plan.h"

#include <gtest/gtest.h>

#include "common/file_helpers.h"
#include "common/temp_dir.h"
#include "common/unicode_forms.h"
#include "engine/plan/scan.h"

namespace daon::engine {
namespace {

using test::make_dirs;
using test::nfd;
using test::write_file;

std::string dumped(const Json& value) {
  // An indent of -1 gives a single line, and the replace handler turns invalid UTF-8 into U+FFFD
  // where the default handler would throw.
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string written(const CompactScanPlan& plan) {
  std::string text;
  JsonTextWriter out(text);
  plan.write_json(out);
  return text;
}

// The compact form writes the very text of the records' Json answer.
TEST(CompactScanPlan, WritesWhatTheRecordsDump) {
  test::TempDir dir;
  const std::string folder = dir / nfd("폴더 \"따옴표\"\t탭\\");
  make_dirs(folder);
  write_file(folder + "/" + nfd("한글.txt"), "x");
  write_file(folder + "/한글.txt", "twin");
  write_file(folder + "/" + nfd("한글_1.txt"), "x");
  write_file(folder + "/" + nfd("새\x01줄"), "x");
  make_dirs(dir / nfd("빈 폴더"));
  write_file(dir / "plain.txt", "x");

  CompactScanPlan plan;
  std::vector<ScanTarget> targets;
  ASSERT_TRUE(walk_directory(dir.path(), true, [&](const PlannedName& planned) {
    plan.add(planned);
    targets.push_back(to_scan_target(planned));
  }));
  // Five of the seven entries: the composed twin and plain.txt need no new name.
  ASSERT_EQ(plan.size(), 5u);
  EXPECT_EQ(written(plan), dumped(to_json(targets)));

  auto scanned = scan_directory(dir.path(), true);
  ASSERT_TRUE(scanned);
  EXPECT_EQ(written(plan), dumped(to_json(std::move(*scanned))));
}

TEST(CompactScanPlan, WritesPathsThatAreNotUtf8InDisplayForm) {
  // Names are valid UTF-8 as the walk plans them, but may need escaping; folders may be anything.
  const std::string names[] = {nfd("가.txt"), "가.txt", nfd("나") + "\"", "x\x01"};
  // The first and third are not valid UTF-8, one by a stray byte and one by an encoded surrogate;
  // the second is valid.
  const std::string parents[] = {"/bad\xFF/dir", "/good/\xEA\xB0\x80", "/bad\xED\xA0\x80", ""};
  CompactScanPlan plan;
  std::vector<ScanTarget> targets;
  for (const auto& parent : parents) {
    // Names come in pairs, original then normalized: index 0 takes the first two as a folder,
    // index 2 the last two as a file.
    for (size_t index = 0; index + 1 < std::size(names); index += 2) {
      const std::string numbered = names[index + 1] + "_1";
      const PlannedName planned{
          .is_folder = index == 0,
          .parent_path = parent,
          .original_name = names[index],
          .normalized_name = names[index + 1],
          .final_name = parent.empty() ? names[index + 1] : numbered,
          .collision = !parent.empty(),
      };
      plan.add(planned);
      targets.push_back(to_scan_target(planned));
    }
  }
  EXPECT_EQ(written(plan), dumped(to_json(targets)));
  EXPECT_EQ(written(CompactScanPlan{}), "[]");
}

}  // namespace
}  // namespace daon::engine
