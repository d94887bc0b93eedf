/*
 * Tests that a running follower notices changes to the settings file, puts the new record in force
 * and calls back. The fixture writes a record with a 3000 ms wait and puts the same record in
 * force, so file and memory agree before a test makes its own changes. The callbacks add to one
 * mutex-guarded log; a test changes the file, waits for the log to grow, then compares its
 * content.
 */
#include "shell/settings_follower.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>

#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "common/eventually.h"
#include "common/file_helpers.h"
#include "state/settings.h"
#include "support/test_support.h"

namespace daon::shell {
namespace {

using test::write_file;

// What the follower handed on, in order: "apply {stabilizationWaitMs}" or "report {error}".
class Outcomes {
 public:
  void add(std::string outcome) {
    std::lock_guard lock(mutex_);
    seen_.push_back(std::move(outcome));
  }
  std::vector<std::string> seen() const {
    std::lock_guard lock(mutex_);
    return seen_;
  }
  // Waits for at least `count` outcomes, so a surplus one passes here; the tests compare the list
  // afterwards to catch it. Each poll takes a copy through seen() and leaves the lock free in
  // between for add().
  bool reach(size_t count) const {
    return test::eventually([&] { return seen().size() >= count; });
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> seen_;
};

class SettingsFollowerTest : public ::testing::Test {
 protected:
  SettingsFollowerTest() {
    std::filesystem::create_directories(home.data_dir());
    settings.stabilization_wait_ms = 3000;
    store(settings);
    (void)in_force.with([&](std::optional<state::AppSettings>& held) { held = settings; });
  }

  // The callbacks capture the fixture, so the follower has to go first; tests keep it in a local,
  // which is destroyed before the fixture. A failed start is recorded as a test failure and gives
  // null.
  std::unique_ptr<SettingsFollower> follow() {
    auto follower = SettingsFollower::start(
        home.settings_path(), in_force,
        [this](const state::AppSettings& applied) {
          outcomes.add("apply " + std::to_string(applied.stabilization_wait_ms));
        },
        [this](const std::string& error) { outcomes.add("report " + error); });
    EXPECT_TRUE(follower) << follower.error();
    return follower ? std::move(*follower) : nullptr;
  }

  // As another process saves: a new file put in place of the old one.
  void store(const state::AppSettings& record) {
    // ASSERT_TRUE leaves only store(): the test is marked as failed, but the caller carries on.
    ASSERT_TRUE(state::save_settings_to_file(home.settings_path(), record));
  }

  state::AppSettings with_wait(uint64_t wait_ms) {
    state::AppSettings record = settings;
    record.stabilization_wait_ms = wait_ms;
    return record;
  }

  test::TestHome home;
  state::AppSettings settings;
  SettingsInForce in_force{"failed to lock settings"};
  Outcomes outcomes;
};

TEST_F(SettingsFollowerTest, AnotherProcesssChangeIsAppliedAndASaveOfTheRecordInForceIsNot) {
  auto follower = follow();
  store(settings);         // this process's own save: the record in force
  store(with_wait(1000));  // somebody else's
  ASSERT_TRUE(outcomes.reach(1));
  // An "apply 3000" in front would mean that the save equal to the record in force was applied
  // too.
  EXPECT_EQ(outcomes.seen(), std::vector<std::string>{"apply 1000"});
  // Read without waiting, so the follower has to replace the record before it calls back.
  EXPECT_EQ(*in_force.with([](auto& held) { return held; }), with_wait(1000));

  write_file(home.settings_path(),
             *state::render_settings_file(with_wait(5000)));  // a hand edit in place
  ASSERT_TRUE(outcomes.reach(2));
  EXPECT_EQ(outcomes.seen(), (std::vector<std::string>{"apply 1000", "apply 5000"}));
}

// The caller loaded the record in force before following began: a save in between is not lost.
TEST_F(SettingsFollowerTest, ASaveBeforeFollowingBeganIsAppliedWhenItBegins) {
  // The file now says 5000 while 3000 is in force, and nothing is written after the start: the
  // follower has to compare the two itself.
  store(with_wait(5000));
  auto follower = follow();
  ASSERT_TRUE(outcomes.reach(1));
  EXPECT_EQ(outcomes.seen(), std::vector<std::string>{"apply 5000"});
}

TEST_F(SettingsFollowerTest, AFileThatDoesNotParseChangesNothingAndIsReportedOnce) {
  auto follower = follow();
  const std::string error_prefix = "report failed to parse settings " + home.settings_path();
  write_file(home.settings_path(), "{ not json");
  ASSERT_TRUE(outcomes.reach(1));
  write_file(home.settings_path(), "{ not json");  // the same fault again: not reported again
  store(with_wait(10000));
  // Had the repeated fault been reported, the second outcome would be that report and seen[1]
  // below would not be "apply 10000".
  ASSERT_TRUE(outcomes.reach(2));
  write_file(home.settings_path(), "{ not json");  // after a good file, reported again
  ASSERT_TRUE(outcomes.reach(3));

  auto seen = outcomes.seen();
  ASSERT_EQ(seen.size(), 3u);
  // rfind with position 0 tests for a prefix, leaving the parser's own wording open.
  EXPECT_EQ(seen[0].rfind(error_prefix, 0), 0u) << seen[0];
  EXPECT_EQ(seen[1], "apply 10000");
  EXPECT_EQ(seen[2], seen[0]);
  EXPECT_EQ(*in_force.with([](auto& held) { return held; }), with_wait(10000));
}

// A huge file (sparse, 4 GiB) is refused with its error and the follower goes on following.
TEST_F(SettingsFollowerTest, AnOversizedFileIsReportedAndFollowingGoesOn) {
  auto follower = follow();
  {
    std::FILE* file = std::fopen((home.settings_path() + ".big").c_str(), "w");
    ASSERT_NE(file, nullptr);
    // off_t{4} makes the shift run in off_t, since 4 << 30 overflows a 32-bit int. The file gets
    // its full length under another name and is then renamed, so the follower never meets it while
    // it is still empty.
    ASSERT_EQ(::ftruncate(::fileno(file), off_t{4} << 30), 0);
    std::fclose(file);
    std::filesystem::rename(home.settings_path() + ".big", home.settings_path());
  }
  ASSERT_TRUE(outcomes.reach(1));
  store(with_wait(5000));
  ASSERT_TRUE(outcomes.reach(2));
  EXPECT_EQ(outcomes.seen(),
            (std::vector<std::string>{"report failed to read settings " + home.settings_path() +
                                          ": the file is larger than 16 MiB",
                                      "apply 5000"}));
}

TEST_F(SettingsFollowerTest, AReloadAppliesTheFileEvenWhenNothingChanged) {
  auto follower = follow();
  // The file still holds the 3000 already in force, which alone brings no outcome, so the one
  // awaited comes from the reload.
  follower->reload();
  ASSERT_TRUE(outcomes.reach(1));
  EXPECT_EQ(outcomes.seen(), std::vector<std::string>{"apply 3000"});
}

TEST_F(SettingsFollowerTest, AMissingFolderIsReportedWhenFollowingStarts) {
  SettingsInForce nothing{"failed to lock settings"};
  const std::string path = home.root() + "/absent/settings.json";
  auto follower = SettingsFollower::start(
      path, nothing, [](const state::AppSettings&) {}, [](const std::string&) {});
  // The folder that would hold the file is absent, so the error comes back from start() itself and
  // not through the report callback.
  ASSERT_FALSE(follower);
  EXPECT_EQ(follower.error().rfind("failed to follow the settings file: ", 0), 0u)
      << follower.error();
}

}  // namespace
}  // namespace daon::shell
