/*
 * Drives a three-way merge of settings through a table: the record a change started from, what the
 * change made of it, and what is stored by the time it is applied. The helpers build records that
 * differ from the defaults only where a case needs it. Whole records are compared, so a lost
 * switch fails a case just as a wrong folder does.
 */
#include "state/settings_merge.h"

#include <gtest/gtest.h>

namespace daon::state {
namespace {

// The middle field is fixed at true, so the cases can differ only in path and in the enabled flag.
WatchFolder folder(std::string path, bool enabled = true) { return {std::move(path), true, enabled}; }

AppSettings with_folders(std::vector<WatchFolder> folders) {
  AppSettings settings;
  settings.watch_folders = std::move(folders);
  return settings;
}

// A change made to a copy read as `base`, applied to what is stored now.
TEST(MergeSettings, KeepsWhatOthersChangedAndTakesWhatTheChangeAltered) {
  struct Case {
    std::string what;
    AppSettings base, changed, current, expected;
  };
  AppSettings waiting = with_folders({folder("/a")});
  waiting.stabilization_wait_ms = 5000;
  AppSettings watching = with_folders({folder("/a"), folder("/b")});
  watching.auto_watch_enabled = true;
  AppSettings both = with_folders({folder("/a"), folder("/b")});
  both.auto_watch_enabled = true;
  both.stabilization_wait_ms = 5000;
  // In the reordering case the base is a, b, the change made it b, a, and others disabled a
  // meanwhile. The result is b, a with a disabled: the order comes from the change, the state of a
  // folder it left alone from what is stored.
  const Case cases[] = {
      {"nothing changed meanwhile", with_folders({folder("/a")}), waiting,
       with_folders({folder("/a")}), waiting},
      {"a folder added and a switch turned meanwhile", with_folders({folder("/a")}), waiting,
       watching, both},
      {"a folder the change added, one others added",
       with_folders({folder("/a")}), with_folders({folder("/a"), folder("/mine")}),
       with_folders({folder("/a"), folder("/theirs")}),
       with_folders({folder("/a"), folder("/mine"), folder("/theirs")})},
      {"a folder the change removed stays removed", with_folders({folder("/a"), folder("/b")}),
       with_folders({folder("/b")}), with_folders({folder("/a"), folder("/b"), folder("/c")}),
       with_folders({folder("/b"), folder("/c")})},
      {"a folder others removed stays removed unless the change altered it",
       with_folders({folder("/a"), folder("/b")}), with_folders({folder("/a"), folder("/b", false)}),
       with_folders({}), with_folders({folder("/b", false)})},
      {"a folder the change left is as others have it now",
       with_folders({folder("/a"), folder("/b")}), with_folders({folder("/b"), folder("/a")}),
       with_folders({folder("/a", false), folder("/b")}),
       with_folders({folder("/b"), folder("/a", false)})},
      {"paths are matched by components", with_folders({folder("/a/")}),
       with_folders({folder("/a/", false)}), with_folders({folder("/a")}),
       with_folders({folder("/a/", false)})},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(merge_settings(c.base, c.changed, c.current), c.expected) << c.what;
  }
}

// Folder paths are bytes: one that is not UTF-8 comes through as it is stored.
TEST(MergeSettings, KeepsFolderPathsThatAreNotUtf8) {
  // The byte 0xff occurs in no valid UTF-8 text. The change touches another setting, so the folder
  // list has to come back byte for byte.
  const AppSettings stored = with_folders({folder("/data/\xff")});
  AppSettings changed = stored;
  changed.default_recursive = false;
  EXPECT_EQ(merge_settings(stored, changed, stored).watch_folders, stored.watch_folders);
}

}  // namespace
}  // namespace daon::state
