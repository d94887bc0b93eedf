/*
 * Runs cleanup_legacy_autostart_entries against the launch agents folder of a test home and checks
 * which files are gone, what it returns and which launchctl commands ran. The answer has three
 * outcomes: true when something was removed, false when there was nothing to remove, and an error
 * when the folder cannot be listed or a matching entry cannot be removed. Tests put their files in
 * place first, because the cleanup judges the folder as it finds it.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "common/file_helpers.h"
#include "common/permissions_enforced.h"
#include "common/scoped_env.h"
#include "shell/launch_at_login.h"
#include "support/fs.h"
#include "support/test_support.h"

namespace daon::shell {
namespace {

using test::exists;
using test::write_file;

class LegacyCleanup : public ::testing::Test {
 protected:
  void SetUp() override {
    programs.add_recorder("launchctl");
    test::make_dirs(agents);
  }

  std::string agent(const std::string& name) const { return agents + "/" + name; }

  // Has to stay declared above agents, which is computed from it: members are initialised in
  // declaration order.
  test::TestHome home;
  test::FakePrograms programs;
  std::string agents = home.launch_agents();
};

TEST_F(LegacyCleanup, RemovesFormerItemsByNameOrContentAndNothingElse) {
  // The first five match by name whatever they contain, even nothing. other.plist has a neutral
  // name and goes for the identifier in its content. nurimatch-binary.plist holds bytes that are
  // not valid UTF-8, so its name decides.
  const std::map<std::string, std::string> removed = {
      {"com.ollan.nurimatch.plist", "<plist/>"},
      {"com.daongyeol.app.plist", ""},
      {"nurimatch-helper.plist", "x"},
      {"다온결 시작.plist", "x"},
      {"누리맞춤.plist", "x"},
      {"other.plist", "<string>com.daongyeol.desktop</string>"},
      {"daongyeol.plist", "<string>/Applications/다온결.app</string>"},
      {"nurimatch-binary.plist", "\xff\xfe"},
  };
  // DaonGyeol.plist is the name the current login item writes, so it stays although its content
  // holds several markers. nurimatch.PLIST shows that the case of the extension counts, and .plist
  // that the extension alone is not enough of a name.
  const std::map<std::string, std::string> kept = {
      {"DaonGyeol.plist", "다온결 누리맞춤 nurimatch com.ollan.nurimatch com.daongyeol.app"},
      {"nurimatch.PLIST", "com.daongyeol.app"},
      {"nurimatch", "com.daongyeol.app"},
      {"unrelated.plist", "<string>com.example.agent</string>"},
      {"unreadable-text.plist.bak", "x"},
      {".plist", "nurimatch"},
      {"daongyeol.plist.txt", "com.daongyeol.desktop"},
      {"binary.plist", "com.daongyeol.app \xff\xfe"},  // not text: tested by its name only
  };
  for (const auto& [name, content] : removed) write_file(agent(name), content);
  for (const auto& [name, content] : kept) write_file(agent(name), content);

  EXPECT_EQ(cleanup_legacy_autostart_entries(), true);
  for (const auto& [name, content] : removed) EXPECT_FALSE(exists(agent(name))) << name;
  for (const auto& [name, content] : kept) EXPECT_TRUE(exists(agent(name))) << name;

  // Each removed file was booted out of the user's session and unloaded, in that order.
  std::vector<std::string> expected;
  for (const auto& [name, content] : removed) {
    expected.push_back("launchctl bootout gui/" + std::to_string(::getuid()) + " " + agent(name));
    expected.push_back("launchctl unload " + agent(name));
  }
  const std::string bootout = "launchctl bootout gui/" + std::to_string(::getuid()) + " ";
  std::vector<std::string> calls = programs.calls();
  // Calls are read in pairs, 0 with 1, then 2 with 3. An odd last call is not paired here, but the
  // full comparison below would report it.
  for (size_t i = 0; i + 1 < calls.size(); i += 2) {
    ASSERT_EQ(calls[i].substr(0, bootout.size()), bootout);
    EXPECT_EQ(calls[i + 1], "launchctl unload " + calls[i].substr(bootout.size()))
        << "unload follows bootout of the same file";
  }
  // The cleanup works in listing order while expected follows the sorted map, so both are sorted
  // first. Eight removed files give sixteen calls; one for a kept file would break the equality.
  std::sort(calls.begin(), calls.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(calls, expected);
}

TEST_F(LegacyCleanup, AMatchingFileThatCannotBeReadIsTestedByItsName) {
  write_file(agent("com.ollan.nurimatch.plist"), "secret");
  write_file(agent("plain.plist"), "com.daongyeol.app");
  ::chmod(agent("com.ollan.nurimatch.plist").c_str(), 0);
  ::chmod(agent("plain.plist").c_str(), 0);
  test::PermissionsEnforced as_ordinary_user;

  // Deleting a file needs write permission on its folder, not on the file itself, so mode 0 does
  // not prevent the removal.
  EXPECT_EQ(cleanup_legacy_autostart_entries(), true);
  EXPECT_FALSE(exists(agent("com.ollan.nurimatch.plist")));
  EXPECT_TRUE(exists(agent("plain.plist"))) << "its content could not be read";
}

TEST_F(LegacyCleanup, NothingToDoIsNoError) {
  write_file(agent("unrelated.plist"), "x");
  EXPECT_EQ(cleanup_legacy_autostart_entries(), false);
  EXPECT_TRUE(programs.calls().empty());
}

TEST_F(LegacyCleanup, WorksWithoutLaunchctl) {
  test::ScopedEnv path("PATH", "/usr/bin:/bin");
  write_file(agent("com.daongyeol.app.plist"), "");
  EXPECT_EQ(cleanup_legacy_autostart_entries(), true);
  EXPECT_FALSE(exists(agent("com.daongyeol.app.plist")));
}

// Uses no fixture, since LegacyCleanup would create the folder. Absence in these three forms is an
// ordinary false, unlike a folder that exists but cannot be listed.
TEST(LegacyCleanupWithoutFolder, RemovesNothingWhenThereIsNoLaunchAgentsFolder) {
  test::TestHome home;
  EXPECT_EQ(cleanup_legacy_autostart_entries(), false) << "no folder";
  write_file(home.home() + "/Library/LaunchAgents", "a file");
  EXPECT_EQ(cleanup_legacy_autostart_entries(), false) << "not a folder";
  test::ScopedEnv no_home("HOME", std::nullopt);
  EXPECT_EQ(cleanup_legacy_autostart_entries(), false) << "HOME unset";
}

TEST_F(LegacyCleanup, AFolderThatCannotBeListedIsAnError) {
  ::chmod(agents.c_str(), 0);
  test::PermissionsEnforced as_ordinary_user;
  EXPECT_EQ(cleanup_legacy_autostart_entries().error(),
            "failed to read launch agents directory " + agents +
                ": Permission denied (os error 13)");
}

// The folder's listing order decides which entries come before the one that cannot be removed;
// names are tried until the undeletable entry is listed between two removable ones.
TEST(LegacyCleanupFailure, StopsAtTheFirstFileThatCannotBeRemoved) {
  for (int attempt = 0; attempt < 50; ++attempt) {
    test::TestHome home;
    const std::string agents = home.launch_agents();
    std::vector<std::string> names;
    for (int i = 0; i < 3; ++i) {
      names.push_back("com.daongyeol.app." + std::to_string(attempt) + "-" + std::to_string(i) +
                      ".plist");
    }
    write_file(agents + "/" + names[0], "");
    // The folder inside keeps this entry from being empty, so a call that also removes empty
    // folders could not delete it either.
    test::make_dirs(agents + "/" + names[1] + "/inside");  // a folder: unlink refuses it
    write_file(agents + "/" + names[2], "");
    auto listing = fs::list_directory(agents);
    ASSERT_TRUE(listing);
    // With three entries, a fixed middle leaves the two removable files on either side in unknown
    // order, which is why the checks below take their names from the listing.
    if ((*listing)[1].name != names[1]) continue;

    EXPECT_EQ(cleanup_legacy_autostart_entries().error(),
              "failed to remove " + agents + "/" + names[1] + ": Is a directory (os error 21)");
    EXPECT_FALSE(exists(agents + "/" + (*listing)[0].name)) << "removed before the failure";
    EXPECT_TRUE(exists(agents + "/" + (*listing)[2].name)) << "not examined after it";
    return;
  }
  FAIL() << "no name order put the folder in the middle";
}

}  // namespace
}  // namespace daon::shell
