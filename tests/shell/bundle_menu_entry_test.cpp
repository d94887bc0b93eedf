/*
 * Installs a desktop menu entry for app folders with awkward names and reads it back the way a
 * launcher would. Each test builds a folder in one temporary directory and installs into another
 * that stands for the user's data home. The tests cover quoting and icon choice, the refusal of
 * paths with control characters, leaving an unchanged entry alone, and a folder without a
 * template. The text builder is also called directly, to show that it keeps values on their lines
 * without the installer's refusal.
 */
#include "shell/bundle_menu_entry.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "common/file_helpers.h"
#include "common/run_program.h"
#include "common/temp_dir.h"
#include "support/desktop_entry_reading.h"
#include "support/terminal_escape.h"

namespace daon::shell {
namespace {

namespace stdfs = std::filesystem;
using test::desktop_entry_value;
using test::launcher_argv;

// The template comes from the source tree, so a change to the real entry is tested here without a
// second copy to keep in step.
constexpr std::string_view kTemplate = DAON_SOURCE_DIR "/src/platform/gtk/daongyeol.desktop.in";

class BundleMenuEntryTest : public ::testing::Test {
 protected:
  // An app folder with the real entry template and, when `icon` is set, that icon.
  std::string make_bundle(const std::string& name, const std::string& icon = "") const {
    std::string bundle = dir_ / name;
    stdfs::create_directories(bundle + "/share/daongyeol");
    stdfs::copy_file(std::string(kTemplate), bundle + "/share/daongyeol/daongyeol.desktop.in");
    if (!icon.empty()) {
      // The icon lies several folders deep, and writing the file needs its parent folders to
      // exist.
      stdfs::create_directories(stdfs::path(bundle + "/" + icon).parent_path());
      test::write_file(bundle + "/" + icon, "icon");
    }
    return bundle;
  }

  // The path does not depend on the app folder, so installing from a second folder replaces the
  // entry of the first.
  std::string entry_path() const { return data_home_ / "applications/daongyeol.desktop"; }

  test::TempDir dir_;
  test::TempDir data_home_;
};

TEST_F(BundleMenuEntryTest, TheEntryStartsTheFoldersProgramWithItsIcon) {
  struct Case {
    std::string folder;
    std::string icon;  // inside the folder; empty: none
  };
  // The names hold characters with a meaning in desktop entries: spaces, quotes, percent, dollar,
  // backquote and backslash. The last one ends in a backslash followed by the letter n, two
  // characters that would be read back as a line break if the backslash were not escaped.
  for (const auto& c : std::initializer_list<Case>{
           {"DaonGyeol", "share/icons/hicolor/256x256/apps/daongyeol.png"},
           {"Daon \"Gyeol\" 100% $HOME `x`", "share/icons/hicolor/scalable/apps/daongyeol.svg"},
           {"다온결 back\\slash", ""},
           {"icon back\\slash\\n", "share/icons/hicolor/128x128/apps/daongyeol.png"},
       }) {
    SCOPED_TRACE(c.folder);
    std::string bundle = make_bundle(c.folder, c.icon);
    ASSERT_TRUE(install_bundle_menu_entry(bundle, data_home_.path()));
    std::string text = test::read_file(entry_path());
    // The whole path must come back as one argument, even where the folder name contains spaces
    // and quotes.
    EXPECT_EQ(launcher_argv(text), std::vector<std::string>{bundle + "/bin/daongyeol"});
    EXPECT_EQ(desktop_entry_value(text, "TryExec"), bundle + "/bin/daongyeol");
    // Without an icon file in the folder the entry keeps the plain name "daongyeol", for the icon
    // theme to resolve.
    EXPECT_EQ(desktop_entry_value(text, "Icon"),
              c.icon.empty() ? std::string("daongyeol") : bundle + "/" + c.icon);
    EXPECT_EQ(desktop_entry_value(text, "Name"), "DaonGyeol");
    // This needs desktop-file-validate to be installed, since it checks the format independently
    // of the reading helpers above.
    auto validated = test::run_program({"desktop-file-validate", entry_path()});
    EXPECT_EQ(validated.status, 0) << validated.out << validated.err;
  }
}

// A folder unpacked under a name with a line break would otherwise add lines of its own
// (another Exec=) to the entry the menu starts.
TEST_F(BundleMenuEntryTest, AFolderWhosePathHoldsAControlCharacterGetsNoEntry) {
  // The hex escape in the last name must stay at the end of its literal, because it would take in
  // any hex digits written after it.
  for (const std::string& name : std::initializer_list<std::string>{
           "A\nExec=sh -c \"touch pwned\"\nX=x", "tab\there", "cr\rhere", "del\x7f"}) {
    std::string bundle = make_bundle(name, "share/icons/hicolor/256x256/apps/daongyeol.png");
    auto status = install_bundle_menu_entry(bundle, data_home_.path());
    ASSERT_FALSE(status) << name;
    // The path is escaped in the message too, so its control characters do not reach a terminal
    // raw.
    EXPECT_EQ(status.error(), "no menu entry is written for the app folder " +
                                  escape_for_terminal(bundle) +
                                  ": its path holds a control character");
    // Nothing in this test has installed an entry before, so a file here could only come from the
    // refused call.
    EXPECT_FALSE(stdfs::exists(entry_path()));
  }
  // The text alone keeps every value on its line, whatever the path.
  std::string bundle = make_bundle("A\nExec=evil\nIcon=x", "share/icons/hicolor/256x256/apps/daongyeol.png");
  std::string text = bundle_menu_entry_text(test::read_file(bundle + "/share/daongyeol/daongyeol.desktop.in"), bundle);
  EXPECT_EQ(desktop_entry_value(text, "Icon"), bundle + "/share/icons/hicolor/256x256/apps/daongyeol.png");
  EXPECT_EQ(desktop_entry_value(text, "TryExec"), bundle + "/bin/daongyeol");
  size_t lines_with_exec = 0;
  // Only lines that begin with Exec= are counted; TryExec= does not match, because the line break
  // must come right before the E. Searching on from at + 1 steps past the match just found.
  for (size_t at = text.find("\nExec="); at != std::string::npos; at = text.find("\nExec=", at + 1)) {
    ++lines_with_exec;
  }
  EXPECT_EQ(lines_with_exec, 1u);
}

TEST_F(BundleMenuEntryTest, AnUnchangedEntryIsLeftAlone) {
  std::string bundle = make_bundle("DaonGyeol", "share/icons/hicolor/128x128/apps/daongyeol.png");
  ASSERT_TRUE(install_bundle_menu_entry(bundle, data_home_.path()));
  struct stat first {};
  ASSERT_EQ(::stat(entry_path().c_str(), &first), 0);
  ASSERT_TRUE(install_bundle_menu_entry(bundle, data_home_.path()));
  struct stat second {};
  ASSERT_EQ(::stat(entry_path().c_str(), &second), 0);
  // Replacing the entry with a new file would give it another inode number, so equal numbers show
  // that the second install did not swap the file.
  EXPECT_EQ(first.st_ino, second.st_ino);

  // An entry of another folder is replaced whole.
  std::string moved = make_bundle("Moved");
  ASSERT_TRUE(install_bundle_menu_entry(moved, data_home_.path()));
  EXPECT_EQ(launcher_argv(test::read_file(entry_path())),
            std::vector<std::string>{moved + "/bin/daongyeol"});
  // No temporary file may remain beside the entry once it has been replaced.
  EXPECT_FALSE(stdfs::exists(entry_path() + ".new"));
}

TEST_F(BundleMenuEntryTest, AFolderWithoutTemplateIsReported) {
  // The folder is made without make_bundle, which would have copied the template into it.
  std::string bundle = dir_ / "Bare";
  stdfs::create_directories(bundle);
  auto status = install_bundle_menu_entry(bundle, data_home_.path());
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error(), "failed to read " + bundle +
                                "/share/daongyeol/daongyeol.desktop.in: No such file or "
                                "directory (os error 2)");
  EXPECT_FALSE(stdfs::exists(entry_path()));
}

}  // namespace
}  // namespace daon::shell
