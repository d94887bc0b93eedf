/*
 * Checks how wait_for_stable_path judges a path as stable, changing, missing, inaccessible or
 * ignored by name, and how reason() spells each outcome. Tests that need a file to change keep a
 * Repeating callback alive across the wait. The last test covers how rename_stability_options
 * turns a millisecond count into the wait's options.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>

#include <chrono>
#include <thread>

#include "common/file_helpers.h"
#include "common/permissions_enforced.h"
#include "common/temp_dir.h"
#include "engine/settle/path_wait.h"
#include "test_support.h"

namespace daon::engine {
namespace {

using namespace std::chrono_literals;
using Kind = StabilityStatus::Kind;
using test::Repeating;

StabilityOptions quick(std::chrono::milliseconds settle = 0ms) { return {settle, 250ms}; }

TEST(StabilityReason, SpellsEachOutcome) {
  // The extra parentheses keep the macro from splitting its arguments at the comma inside the
  // braces.
  EXPECT_EQ((StabilityStatus{Kind::stable, {}}.reason()), "Stable");
  EXPECT_EQ((StabilityStatus{Kind::changing, {}}.reason()), "Changing");
  EXPECT_EQ((StabilityStatus{Kind::ignored_temporary, {}}.reason()), "IgnoredTemporary");
  EXPECT_EQ((StabilityStatus{Kind::missing, {}}.reason()), "Missing");
  EXPECT_EQ((StabilityStatus{Kind::inaccessible, "Permission denied (os error 13)"}.reason()),
            "Inaccessible(\"Permission denied (os error 13)\")");
  EXPECT_EQ((StabilityStatus{Kind::inaccessible, "a \"b\" \\c"}.reason()),
            "Inaccessible(\"a \\\"b\\\" \\\\c\")");
}

TEST(StabilityWait, IgnoresTemporaryNamesAtOnceWithoutTouchingTheDisk) {
  for (const char* path : {"/nowhere/a.TMP", "/nowhere/.hidden", "/nowhere/~$doc.docx"}) {
    const auto started = std::chrono::steady_clock::now();
    // The paths do not exist, so a look at the disk first would have given missing. A return
    // within five of the ten seconds asked for shows that the settle delay was not waited out.
    EXPECT_EQ(wait_for_stable_path(path, quick(10s)).kind, Kind::ignored_temporary) << path;
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
  }
}

TEST(StabilityWait, CallsAnUntouchedFileStable) {
  test::TempDir dir;
  test::write_file(dir / "a.txt", "content");
  EXPECT_EQ(wait_for_stable_path(dir / "a.txt", quick(50ms)).kind, Kind::stable);
}

TEST(StabilityWait, CallsAMissingPathMissing) {
  test::TempDir dir;
  EXPECT_EQ(wait_for_stable_path(dir / "gone.txt", quick()).kind, Kind::missing);
  EXPECT_EQ(wait_for_stable_path(dir / "gone/below.txt", quick()).kind, Kind::missing);
}

TEST(StabilityWait, CallsAFolderStableWithOneSample) {
  test::TempDir dir;
  test::make_dirs(dir / "folder");
  EXPECT_EQ(wait_for_stable_path(dir / "folder", {0ms, 10s}).kind, Kind::stable);
}

TEST(StabilityWait, CallsAGrowingFileChanging) {
  test::TempDir dir;
  test::write_file(dir / "growing.bin", "");
  // The appends must go on while the wait samples. Declared after dir, the writer is destroyed
  // before it, so the folder outlives the writer.
  Repeating writer([&] { test::append_file(dir / "growing.bin", "more"); });
  EXPECT_EQ(wait_for_stable_path(dir / "growing.bin", {0ms, 1s}).kind, Kind::changing);
}

TEST(StabilityWait, CallsAFileWhoseTimeChangesChanging) {
  test::TempDir dir;
  const std::string path = dir / "touched.bin";
  test::write_file(path, "same size");
  long seconds = 1'000'000;
  Repeating toucher([&] {
    // Braced values are evaluated left to right, so both times get the same second and the next
    // call uses the one after. The size stays the same, which leaves the time as the sign of
    // change.
    timespec times[2] = {{seconds, 0}, {seconds++, 0}};
    ::utimensat(AT_FDCWD, path.c_str(), times, 0);
  });
  EXPECT_EQ(wait_for_stable_path(path, {0ms, 1s}).kind, Kind::changing);
}

TEST(StabilityWait, CallsAFileBehindAClosedFolderInaccessible) {
  test::TempDir dir;
  test::make_dirs(dir / "closed");
  test::write_file(dir / "closed/a.txt", "x");
  // Without search permission on the folder, even asking for the file's status fails, though the
  // file's own mode is untouched.
  ASSERT_EQ(::chmod((dir / "closed").c_str(), 0), 0);
  test::PermissionsEnforced enforced;
  StabilityStatus status = wait_for_stable_path(dir / "closed/a.txt", quick());
  EXPECT_EQ(status.kind, Kind::inaccessible);
  EXPECT_EQ(status.reason(), "Inaccessible(\"Permission denied (os error 13)\")");
}

TEST(StabilityOptionsForRuns, ClampsHugeWaits) {
  EXPECT_EQ(rename_stability_options(3000).settle_delay, 3000ms);
  EXPECT_EQ(rename_stability_options(3000).poll_interval, 250ms);
  // Converted as it stands to a signed 64-bit count, this value would become -1, so a positive
  // delay shows that it was clamped.
  EXPECT_GT(rename_stability_options(UINT64_MAX).settle_delay, 0ms);
}

}  // namespace
}  // namespace daon::engine
