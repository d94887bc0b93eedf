/*
 * Checks the two kinds of login item, a launch agent plist and an XDG autostart entry, from the
 * text they write to the way sync_launch_at_login switches them. Both implement LoginItem:
 * enable() writes a file, disable() removes it, and is_enabled() reports whether it is there. The
 * text builders are tested alone first, then through real files in a test home. Autostart entries
 * are also read back with launcher_argv, so quoting is judged by the arguments a launcher would
 * get.
 */
#include <glib.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/file_helpers.h"
#include "common/scoped_env.h"
#include "shell/launch_agent_login_item.h"
#include "shell/launch_at_login.h"
#include "shell/login_item.h"
#include "shell/xdg_autostart_login_item.h"
#include "support/desktop_entry_reading.h"
#include "support/test_support.h"

namespace daon::shell {
namespace {

using test::exists;
using test::launcher_argv;
using test::read_file;
using test::TestHome;
using test::write_file;

// The comparison covers every byte, including the absence of a newline after the closing plist
// tag.
TEST(LaunchAgentPlist, IsTheExactTwelveLines) {
  EXPECT_EQ(launch_agent_plist("DaonGyeol", {"/Applications/다온결.app/Contents/MacOS/daongyeol"}),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
            "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
            "<plist version=\"1.0\">\n"
            "  <dict>\n"
            "  <key>Label</key>\n"
            "  <string>DaonGyeol</string>\n"
            "  <key>ProgramArguments</key>\n"
            "  <array><string>/Applications/다온결.app/Contents/MacOS/daongyeol</string></array>\n"
            "  <key>RunAtLoad</key>\n"
            "  <true/>\n"
            "  </dict>\n"
            "</plist>");
}

// In XML character data the ampersand and the angle brackets are escaped, while quotes may stand
// as they are, so the third argument comes through unchanged.
TEST(LaunchAgentPlist, EscapesNameAndArgumentsAsCharacterData) {
  std::string text = launch_agent_plist("A&B<C>", {"/x/a&b", "<y>", "it's \"fine\""});
  EXPECT_NE(text.find("  <string>A&amp;B&lt;C&gt;</string>\n"), std::string::npos);
  EXPECT_NE(text.find("  <array><string>/x/a&amp;b</string><string>&lt;y&gt;</string>"
                      "<string>it's \"fine\"</string></array>\n"),
            std::string::npos);
}

class LoginItemFiles : public ::testing::Test {
 protected:
  TestHome home;
  // The running test program serves as the target because enable() accepts only an absolute path
  // that exists.
  std::string executable = current_executable_path();
};

TEST_F(LoginItemFiles, LaunchAgentIsOnExactlyWhileItsFileExists) {
  // Only Library is made here, so enable() also has to cope with a LaunchAgents folder that is not
  // there yet.
  test::make_dirs(home.home() + "/Library");
  LaunchAgentLoginItem item("DaonGyeol", executable);
  const std::string file = home.launch_agents() + "/DaonGyeol.plist";

  EXPECT_EQ(item.is_enabled(), false);
  ASSERT_TRUE(item.enable());
  EXPECT_EQ(read_file(file), launch_agent_plist("DaonGyeol", {executable}));
  EXPECT_EQ(item.is_enabled(), true);
  ASSERT_TRUE(item.disable());
  EXPECT_FALSE(exists(file));
  EXPECT_TRUE(item.disable()) << "disabling what is off does nothing";
}

TEST_F(LoginItemFiles, EnableRefusesAMissingOrRelativeExecutable) {
  LaunchAgentLoginItem agent("DaonGyeol", "/no/such/daongyeol");
  XdgAutostartLoginItem entry("DaonGyeol", "/no/such/daongyeol");
  // Going through the base class holds both kinds to the same error text.
  for (LoginItem* item : std::vector<LoginItem*>{&agent, &entry}) {
    EXPECT_EQ(item->enable().error(), "app path doesn't exist: /no/such/daongyeol");
  }
  // The path "." does exist, so this case can fail only for being relative, just as the one above
  // fails only for being missing.
  EXPECT_EQ(XdgAutostartLoginItem("DaonGyeol", ".").enable().error(), "app path is not absolute: .");
  EXPECT_FALSE(exists(home.autostart_entry()));
}

TEST_F(LoginItemFiles, AutostartEntryNamesTheExecutable) {
  XdgAutostartLoginItem item("DaonGyeol", executable);
  EXPECT_EQ(item.is_enabled(), false);
  ASSERT_TRUE(item.enable()) << "creates the missing autostart folder";
  EXPECT_EQ(read_file(home.autostart_entry()),
            "[Desktop Entry]\n"
            "Type=Application\n"
            "Name=DaonGyeol\n"
            "Exec=\"" + executable + "\" --login\n"
            "Terminal=false\n"
            "X-GNOME-Autostart-enabled=true\n");
  EXPECT_EQ(item.is_enabled(), true);
  ASSERT_TRUE(item.disable());
  EXPECT_EQ(item.is_enabled(), false);
}

TEST_F(LoginItemFiles, AutostartFolderFollowsXdgConfigHomeOnlyWhenAbsolute) {
  // One item is asked three times while the environment changes, so the path has to be worked out
  // at each call and not kept from construction. A relative XDG_CONFIG_HOME is treated like an
  // unset one.
  XdgAutostartLoginItem item("DaonGyeol", executable);
  EXPECT_EQ(item.file_path(), home.autostart_entry());
  test::ScopedEnv relative("XDG_CONFIG_HOME", "relative/config");
  EXPECT_EQ(item.file_path(), home.home() + "/.config/autostart/DaonGyeol.desktop");
  test::ScopedEnv unset("XDG_CONFIG_HOME", std::nullopt);
  EXPECT_EQ(item.file_path(), home.home() + "/.config/autostart/DaonGyeol.desktop");
}

// Two layers of escaping meet in an Exec value. Quoting puts a backslash before a double quote,
// backtick, dollar sign or backslash, and the string rules of the desktop file then double every
// backslash. So $HOME becomes \$HOME and then \\$HOME, and a single backslash ends up as four. A
// percent sign is doubled instead, because it would start a field code.
TEST(DesktopExecQuoting, QuotesEveryReservedCharacter) {
  struct Case {
    std::string path;
    std::string exec_value;
  };
  const std::vector<Case> cases = {
      {"/usr/bin/daongyeol", R"("/usr/bin/daongyeol")"},
      {"/opt/Daon Gyeol/daongyeol", R"("/opt/Daon Gyeol/daongyeol")"},
      {"/opt/say \"hi\"/app", R"("/opt/say \\"hi\\"/app")"},
      {"/opt/100%/app", R"("/opt/100%%/app")"},
      {"/opt/$HOME/`x`/app", R"("/opt/\\$HOME/\\`x\\`/app")"},
      {"/opt/back\\slash/app", R"("/opt/back\\\\slash/app")"},
      {"/opt/it's;&|<>~#*?()/app", R"("/opt/it's;&|<>~#*?()/app")"},
      {"/opt/다온결/app", R"("/opt/다온결/app")"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(desktop_exec_argument(c.path), c.exec_value) << c.path;
    // Reading the entry back must return the original path, which checks the escaping
    // independently of the table above.
    EXPECT_EQ(launcher_argv(autostart_desktop_entry("DaonGyeol", c.path)),
              (std::vector<std::string>{c.path, "--login"}))
        << c.path;
  }
}

TEST_F(LoginItemFiles, AutostartEntryWorksForAnExecutableWithAwkwardCharacters) {
  const std::string program = home.root() + "/Daon \"Gyeol\" 100% $x/daongyeol";
  write_file(program, "");
  XdgAutostartLoginItem item("DaonGyeol", program);
  ASSERT_TRUE(item.enable());
  EXPECT_EQ(launcher_argv(read_file(home.autostart_entry())),
            (std::vector<std::string>{program, "--login"}));
}

TEST_F(LoginItemFiles, AutostartRefusesAPathThatIsNotUtf8) {
  // The byte 0xff cannot occur in UTF-8. The file is created so that the check for a missing path
  // does not fail first; the message shows the byte as U+FFFD.
  const std::string program = home.root() + "/bad\xff";
  write_file(program, "");
  EXPECT_EQ(XdgAutostartLoginItem("DaonGyeol", program).enable().error(),
            "app path is not valid UTF-8: " + home.root() + "/bad\uFFFD");
}

TEST_F(LoginItemFiles, SyncChangesOnlyWhatDiffers) {
  XdgAutostartLoginItem item("DaonGyeol", executable);
  EXPECT_EQ(launch_at_login_enabled(item), false);
  ASSERT_TRUE(sync_launch_at_login(item, false));
  EXPECT_FALSE(exists(home.autostart_entry())) << "off stays off without writing";

  ASSERT_TRUE(sync_launch_at_login(item, true));
  EXPECT_EQ(launch_at_login_enabled(item), true);
  // This marker would be lost if sync wrote the entry again. It also shows that the item counts as
  // on by the presence of the file, not by its content.
  write_file(home.autostart_entry(), "kept");
  ASSERT_TRUE(sync_launch_at_login(item, true));
  EXPECT_EQ(read_file(home.autostart_entry()), "kept") << "on stays on without rewriting";

  ASSERT_TRUE(sync_launch_at_login(item, false));
  EXPECT_FALSE(exists(home.autostart_entry()));
}

TEST_F(LoginItemFiles, SyncReportsWhyTheItemCouldNotChange) {
  XdgAutostartLoginItem item("DaonGyeol", executable);
  write_file(home.root() + "/config/autostart", "a file where the folder should be");
  EXPECT_EQ(sync_launch_at_login(item, true).error(),
            "failed to enable launch at login: File exists (os error 17)");

  // The autostart folder is still blocked by a file here, yet the error names the program: its
  // path is checked before the folder is touched.
  XdgAutostartLoginItem missing("DaonGyeol", "/no/such/daongyeol");
  EXPECT_EQ(sync_launch_at_login(missing, true).error(),
            "failed to enable launch at login: app path doesn't exist: /no/such/daongyeol");

  test::ScopedEnv config("XDG_CONFIG_HOME", home.root() + "/config2");
  // Creating a file below it turns DaonGyeol.desktop into a folder. That counts as enabled, so
  // sync tries to disable it and fails to unlink it.
  write_file(home.root() + "/config2/autostart/DaonGyeol.desktop/inside", "");
  EXPECT_EQ(sync_launch_at_login(item, false).error(),
            "failed to disable launch at login: Is a directory (os error 21)");
}

}  // namespace
}  // namespace daon::shell
