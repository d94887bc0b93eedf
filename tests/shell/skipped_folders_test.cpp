/*
 * Checks how folders that a scan leaves alone are gathered into one message for the user, and how
 * the folder commands pass that on. A command sends it as an event unless the caller brings its
 * own listener, which then hears each entry instead.
 */
#include "shell/skipped_folders.h"

#include <gtest/gtest.h>

#include "common/file_helpers.h"
#include "common/unicode_forms.h"
#include "shell/commands/folder_commands.h"
#include "support/command_fixture.h"

namespace daon::shell {
namespace {

using engine::SkippedEntry;
using Why = SkippedEntry::Why;
using test::nfd;
using test::write_file;

TEST(SkippedFoldersMessage, NamesEachFolderBelowItsRootAndCountsTheRest) {
  struct Case {
    std::string what;
    std::vector<SkippedEntry> skipped;
    std::string message;
  };
  // Folders are named relative to the walked root, and at most three by name: of four, "a, b/c, d"
  // are listed and 4 - 3 = 1 is counted as the rest. Doubled and trailing slashes vanish, so
  // "/s//d/" reads "d". Working trees come before folders that are too deep, whatever the order
  // they were added in, and a byte that is not UTF-8 is shown as U+FFFD.
  const Case cases[] = {
      {"the walked folder itself", {{Why::working_tree, "/s/작업", "a git working tree"}},
       "버전 관리 중인 폴더 1개는 건드리지 않았습니다: 작업."},
      {"more than three",
       {{Why::working_tree, "/s/a", "a git working tree"},
        {Why::working_tree, "/s/b/c", "a Mercurial working tree"},
        {Why::working_tree, "/s//d/", "a Subversion working tree"},
        {Why::working_tree, "/s/e", "a git working tree"}},
       "버전 관리 중인 폴더 4개는 건드리지 않았습니다: a, b/c, d 외 1개."},
      {"both kinds, a name not UTF-8",
       {{Why::too_deep, "/s/deep/\xff", "deeper than 4096 folders"},
        {Why::working_tree, "/s/a", "a git working tree"}},
       "버전 관리 중인 폴더 1개는 건드리지 않았습니다: a. "
       "4096단계보다 깊은 폴더 1개는 건너뛰었습니다: deep/\xEF\xBF\xBD."},
      {"skips that are not whole folders",
       {{Why::unreadable_folder, "/s/x", "Permission denied"},
        {Why::name_not_utf8, "/s/\xff", ""},
        {Why::left_alone, "/s/.~lock", ""}},
       ""},
  };
  for (const Case& c : cases) {
    SkippedFolders folders;
    // When the root itself was skipped, nothing is left below it to name, so the message falls
    // back to the folder's own last name.
    const std::string root = c.what == "the walked folder itself" ? "/s/작업" : "/s";
    for (const auto& skipped : c.skipped) folders.add(root, skipped);
    EXPECT_EQ(folders.message(), c.message) << c.what;
    // `empty()` has to agree with the message: skips that are not whole folders count for neither.
    EXPECT_EQ(folders.empty(), c.message.empty()) << c.what;
  }
}

class FolderCommandSkips : public test::CommandFixture {
 protected:
  // A saved folder with a decomposed name of its own and a git working tree holding another.
  std::string folder_with_tree() {
    const std::string folder = home.data_dir() + "/scanned";
    // The decomposed name is what gives a scan something to rename: one entry outside the tree,
    // one inside it.
    write_file(folder + "/" + nfd("가.txt"), "x");
    // An empty ".git" folder is enough to make its parent count as a git working tree.
    test::make_dirs(folder + "/앱/.git");
    write_file(folder + "/앱/" + nfd("나.txt"), "tracked");
    return folder;
  }

  // The events sent since the first `skip` ones, by name.
  std::vector<std::string> event_names(size_t skip) const {
    std::vector<std::string> names;
    for (const auto& event : platform.events_.events()) names.push_back(event.name);
    // `skip` must not exceed the number of events recorded, or the end iterator would be passed.
    names.erase(names.begin(), names.begin() + static_cast<std::ptrdiff_t>(skip));
    return names;
  }
};

TEST_F(FolderCommandSkips, ThePagesScansAndRunsTellOfTheTreesTheyLeaveAlone) {
  const std::string folder = folder_with_tree();
  const Json told = {
      {"scope", "folder"},
      {"folders", Json::array({{{"path", folder + "/앱"}, {"reason", "a git working tree"}}})},
      {"message", "버전 관리 중인 폴더 1개는 건드리지 않았습니다: 앱."}};

  auto scanned = invoke("scan_folder", {{"path", folder}});
  ASSERT_TRUE(scanned) << scanned.error();
  // Only the file at the top is planned; the one inside the working tree is not.
  EXPECT_EQ(scanned->size(), 1u);
  // The route that answers with text sends the event as well, hence the same payload twice.
  ASSERT_TRUE(table.invoke_for_text("scan_folder", {{"path", folder}}, context));
  EXPECT_EQ(platform.events_.payloads(kSkippedFoldersEvent), (std::vector<Json>{told, told}));

  // Marks where the run's own events begin, so that the two from the scans are not taken for its
  // first.
  const size_t before = platform.events_.events().size();
  auto run = invoke("normalize_folder", {{"path", folder}, {"stabilizationWaitMs", 0}});
  ASSERT_TRUE(run) << run.error();
  EXPECT_EQ(run->size(), 1u);
  // The file in the tree still has its decomposed name after the run.
  EXPECT_TRUE(test::exists(folder + "/앱/" + nfd("나.txt")));
  const auto names = event_names(before);
  ASSERT_FALSE(names.empty());
  EXPECT_EQ(names.front(), kSkippedFoldersEvent) << "told before the run starts";
  EXPECT_EQ(platform.events_.payloads(kSkippedFoldersEvent), (std::vector<Json>{told, told, told}));
}

TEST_F(FolderCommandSkips, ACallerWithItsOwnListenerHearsThemInsteadAndNothingIsSent) {
  const std::string folder = folder_with_tree();
  std::vector<std::string> heard;
  ScanFolderArgs args;
  args.path = folder;
  // The listener writes to the local `heard`, which has to outlive the call below.
  args.skips.skipped = [&](const SkippedEntry& skipped) { heard.push_back(skipped.path); };
  auto scanned = table.call<ScanFolderAnswer>("scan_folder", args, context);
  ASSERT_TRUE(scanned) << scanned.error();
  EXPECT_EQ(heard, std::vector<std::string>{folder + "/앱"});

  // Nothing left alone, or a scan that fails: no event either.
  test::make_dirs(folder + "/빈");
  // The empty folder holds no tree to skip. The final check covers all three calls of this test,
  // the one with a listener included.
  ASSERT_TRUE(invoke("scan_folder", {{"path", folder + "/빈"}}));
  EXPECT_FALSE(invoke("scan_folder", {{"path", folder + "/missing"}}));
  EXPECT_TRUE(platform.events_.payloads(kSkippedFoldersEvent).empty());
}

}  // namespace
}  // namespace daon::shell
