#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/file_helpers.h"
#include "support/command_fixture.h"

namespace daon::shell {
namespace {

class FolderStateCommands : public test::CommandFixture {};

TEST_F(FolderStateCommands, EachSavedFolderIsReportedListableMissingOrUnreadable) {
  const std::string root = home.root();
  test::make_dirs(root + "/there");
  test::make_dirs(root + "/locked");
  test::write_file(root + "/a file", "not a folder");
  ASSERT_EQ(::chmod((root + "/locked").c_str(), 0), 0);
  state::AppSettings settings;
  settings.watch_folders = {{root + "/there", true, true},
                            {root + "/gone", true, true},
                            {root + "/a file", false, true},
                            {root + "/locked", true, false}};
  store_settings(settings);

  // Root lists any folder whatever its mode.
  const Json locked = ::geteuid() == 0 ? Json(nullptr) : Json("unreadable");
  EXPECT_EQ(invoke("saved_folder_states"),
            Json::array({Json{{"path", root + "/there"}, {"problem", nullptr}},
                         Json{{"path", root + "/gone"}, {"problem", "missing"}},
                         Json{{"path", root + "/a file"}, {"problem", "missing"}},
                         Json{{"path", root + "/locked"}, {"problem", locked}}}));
  ::chmod((root + "/locked").c_str(), 0700);
}

TEST_F(FolderStateCommands, NoSettingsFileMeansNoFolders) {
  EXPECT_EQ(invoke("saved_folder_states"), Json::array());
}

}  // namespace
}  // namespace daon::shell
