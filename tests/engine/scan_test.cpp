#include "engine/plan/scan.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <thread>

#include "common/file_helpers.h"
#include "common/permissions_enforced.h"
#include "common/temp_dir.h"
#include "common/unicode_forms.h"
#include "support/fs.h"

namespace daon::engine {
namespace {

using test::make_dirs;
using test::nfd;
using test::write_file;

class ScanTest : public testing::Test {
 protected:
  // A failed scan is recorded without ending the test, and the caller gets an empty list for its
  // own checks. The error text is read only on failure, because gtest evaluates what is streamed
  // only then.
  std::vector<ScanTarget> scan(bool recursive = true) {
    auto targets = scan_directory(dir.path(), recursive);
    EXPECT_TRUE(targets.has_value()) << targets.error();
    return targets.value_or(std::vector<ScanTarget>{});
  }

  static std::vector<std::string> original_names(const std::vector<ScanTarget>& targets) {
    std::vector<std::string> names;
    for (const auto& target : targets) names.push_back(target.original_name);
    return names;
  }

  // The names of a folder in the order the file system lists them.
  static std::vector<std::string> listing_order(const std::string& folder) {
    std::vector<std::string> names;
    auto listing = fs::list_directory(folder);
    for (const auto& entry : listing.value()) names.push_back(entry.name);
    return names;
  }

  test::TempDir dir;
};

TEST_F(ScanTest, PlansOneDecomposedFile) {
  write_file(dir / nfd("한글.txt"), "x");
  auto targets = scan();
  ASSERT_EQ(targets.size(), 1u);
  const ScanTarget& target = targets[0];
  EXPECT_EQ(target.kind, EntryKind::file);
  EXPECT_EQ(target.parent_path, dir.path());
  EXPECT_EQ(target.path, dir.path() + "/" + nfd("한글.txt"));
  EXPECT_EQ(target.original_name, nfd("한글.txt"));
  EXPECT_EQ(target.normalized_name, "한글.txt");
  EXPECT_EQ(target.final_name, "한글.txt");
  EXPECT_FALSE(target.collision);
}

TEST_F(ScanTest, ListsContentsBeforeTheirFolderAndKeepsStoredParentNames) {
  const std::string folder = dir / nfd("폴더");
  make_dirs(folder);
  write_file(folder + "/" + nfd("파일.txt"), "x");

  auto targets = scan();
  ASSERT_EQ(targets.size(), 2u);
  EXPECT_EQ(targets[0].kind, EntryKind::file);
  // The parent is spelled as it is on disk although the folder is planned too. Its contents come
  // first, so this path still holds if entries are renamed in the order given.
  EXPECT_EQ(targets[0].parent_path, folder);
  EXPECT_EQ(targets[0].path, folder + "/" + nfd("파일.txt"));
  EXPECT_EQ(targets[1].kind, EntryKind::directory);
  EXPECT_EQ(targets[1].final_name, "폴더");

  auto shallow = scan(false);
  ASSERT_EQ(shallow.size(), 1u);
  EXPECT_EQ(shallow[0].kind, EntryKind::directory);
}

// A folder's own names come first, then each subfolder in listing order with its contents
// before it: the walk has let go of the folder's listing before it enters any subfolder.
TEST_F(ScanTest, WalksDepthFirstInListingOrder) {
  for (const char* name : {"가", "나", "다"}) {
    make_dirs(dir / nfd(name));
    write_file(dir / (nfd(name) + "/" + nfd("안.txt")), "x");
  }
  write_file(dir / nfd("라.txt"), "x");

  // If the listing gives 나, 라.txt, 가, 다, the expected order is 라.txt, 안.txt, 나, 안.txt, 가, 안.txt,
  // 다.
  std::vector<std::string> expected{nfd("라.txt")};
  for (const auto& name : listing_order(dir.path())) {
    if (name == nfd("라.txt")) continue;
    expected.push_back(nfd("안.txt"));
    expected.push_back(name);
  }
  EXPECT_EQ(original_names(scan()), expected);
}

TEST_F(ScanTest, NumbersADecomposedNameWhoseComposedTwinExists) {
  write_file(dir / "사진.jpg", "composed");
  // This needs a file system that keeps the two spellings as separate entries; where it treats
  // them as one, the second write would land in the first file.
  write_file(dir / nfd("사진.jpg"), "decomposed");
  auto targets = scan();
  ASSERT_EQ(targets.size(), 1u);
  // The number goes before the extension. The composed file needs no new name itself; it only
  // blocks the plain one.
  EXPECT_EQ(targets[0].final_name, "사진_1.jpg");
  EXPECT_TRUE(targets[0].collision);
}

TEST_F(ScanTest, NumbersANameThatComposesToAnAsciiTwin) {
  // The Kelvin sign composes to the letter K; the ASCII names of the folder are taken too.
  write_file(dir / "K.txt", "ascii");
  // With K.txt and K_1.txt both taken, the first free number is 2.
  write_file(dir / "K_1.txt", "ascii");
  write_file(dir / "\u212A.txt", "kelvin");
  write_file(dir / nfd("사진.jpg"), "decomposed");
  auto targets = scan();
  ASSERT_EQ(targets.size(), 2u);
  for (const auto& target : targets) {
    if (target.original_name != "\u212A.txt") continue;
    EXPECT_EQ(target.normalized_name, "K.txt");
    EXPECT_EQ(target.final_name, "K_2.txt");
    EXPECT_TRUE(target.collision);
  }
}

TEST_F(ScanTest, AStopEndsTheWalkBetweenFolders) {
  write_file(dir / nfd("가.txt"), "a");
  write_file(dir / (nfd("폴더") + "/" + nfd("나.txt")), "b");
  StopSignal stop;
  SkipListener listener;
  listener.stop = &stop;
  auto walked = scan_directory(dir.path(), true, listener);
  ASSERT_TRUE(walked.has_value()) << walked.error();
  EXPECT_EQ(walked->size(), 3u);

  stop.request();
  auto stopped = scan_directory(dir.path(), true, listener);
  ASSERT_TRUE(stopped.has_value()) << stopped.error();
  // A stop is no error: the result has a value, and it is empty because the request came before
  // this walk began.
  EXPECT_TRUE(stopped->empty());
}

TEST_F(ScanTest, GivesThePlainNameToTheFirstOfTwoEntriesThatComposeAlike) {
  // A fully decomposed name and a partly decomposed one (하 + final ㄴ) both compose to 한.txt.
  const std::string full = nfd("한.txt");
  // U+D558 with the final U+11AB composes to U+D55C, the same syllable that the fully decomposed
  // spelling gives.
  const std::string mixed = "\uD558\u11AB.txt";
  // Were the two spellings equal, the second write would replace the first file and leave only one
  // entry to plan.
  ASSERT_NE(full, mixed);
  write_file(dir / full, "1");
  write_file(dir / mixed, "2");

  auto targets = scan();
  ASSERT_EQ(targets.size(), 2u);
  EXPECT_EQ(targets[0].final_name, "한.txt");
  EXPECT_FALSE(targets[0].collision);
  EXPECT_EQ(targets[1].final_name, "한_1.txt");
  EXPECT_TRUE(targets[1].collision);
  // Which spelling gets the plain name depends on the listing, so the test checks only that the
  // plan follows that order.
  EXPECT_EQ(original_names(targets), listing_order(dir.path()));
}

TEST_F(ScanTest, NeverListsOrFollowsSymbolicLinks) {
  // Beside the scanned folder, not in it: its file can turn up only if the walk follows a link.
  const std::string outside = dir / "outside";
  make_dirs(outside);
  write_file(outside + "/" + nfd("밖.txt"), "x");
  make_dirs(dir / "inside");
  ASSERT_EQ(::symlink((outside + "/" + nfd("밖.txt")).c_str(),
                      (dir / ("inside/" + nfd("링크.txt"))).c_str()),
            0);
  ASSERT_EQ(::symlink(outside.c_str(), (dir / ("inside/" + nfd("폴더링크"))).c_str()), 0);
  ASSERT_EQ(::symlink("/nowhere", (dir / ("inside/" + nfd("끊긴"))).c_str()), 0);

  auto targets = scan_directory(dir / "inside", true);
  ASSERT_TRUE(targets.has_value()) << targets.error();
  EXPECT_TRUE(targets->empty());
}

TEST_F(ScanTest, SkipsIgnoredNamesAndDoesNotEnterThem) {
  write_file(dir / nfd("~$문서.docx"), "x");
  write_file(dir / nfd("._문서"), "x");
  write_file(dir / nfd("받는중.part"), "x");
  // The file inside each folder has a decomposed name that no rule ignores, so it would be planned
  // if the walk entered the folder.
  for (const char* folder : {"~$폴더", ".숨김", "내려받기.part"}) {
    make_dirs(dir / nfd(folder));
    write_file(dir / (nfd(folder) + "/" + nfd("안.txt")), "x");
  }
  EXPECT_TRUE(scan().empty());
}

TEST_F(ScanTest, PlansBundlesAndToolFoldersWithoutEnteringThem) {
  for (const std::string& folder : {nfd("앱.app"), std::string("node_modules")}) {
    make_dirs(dir / folder);
    write_file(dir / (folder + "/" + nfd("안.txt")), "x");
  }
  auto targets = scan();
  // Only 앱.app itself: node_modules is ASCII and needs no new name, and neither 안.txt is reached.
  ASSERT_EQ(targets.size(), 1u);
  EXPECT_EQ(targets[0].original_name, nfd("앱.app"));
  EXPECT_EQ(targets[0].kind, EntryKind::directory);
}

// A folder the caller covers by other means (a share a watcher polls) is not entered, without a
// word; its own name is planned, and the rest of the tree is walked.
TEST_F(ScanTest, DoesNotEnterWhatTheCallerLooksAtElsewhere) {
  write_file(dir / (nfd("공유") + "/" + nfd("안.txt")), "x");
  write_file(dir / (nfd("옆") + "/" + nfd("곁.txt")), "x");
  std::vector<std::string> asked;
  std::vector<SkippedEntry> skipped;
  SkipListener listener{.skipped = [&](const SkippedEntry& entry) { skipped.push_back(entry); },
                        .not_entered = [&](std::string_view folder) {
                          asked.emplace_back(folder);
                          return folder == dir / nfd("공유");
                        }};
  auto targets = scan_directory(dir.path(), true, listener);
  ASSERT_TRUE(targets) << targets.error();
  std::vector<std::string> planned;
  for (const auto& target : *targets) planned.push_back(target.path);
  std::sort(planned.begin(), planned.end());
  EXPECT_EQ(planned, (std::vector<std::string>{dir / nfd("공유"), dir / nfd("옆"),
                                               dir / (nfd("옆") + "/" + nfd("곁.txt"))}));
  EXPECT_TRUE(skipped.empty());
  std::sort(asked.begin(), asked.end());
  EXPECT_EQ(asked, (std::vector<std::string>{dir / nfd("공유"), dir / nfd("옆")}));
}

// A folder with a ".git", ".hg" or ".svn" entry (a folder, or a file as in a linked worktree or
// a submodule) is a working tree: none of its entries are planned, nothing below it is entered,
// and the walk tells of it once. Its own name is its parent's entry and is still planned. A walk
// that starts inside one plans nothing.
TEST_F(ScanTest, LeavesVersionControlledWorkingTreesAlone) {
  struct Case {
    std::string marker;
    bool marker_is_folder;
    std::string reason;
  };
  const std::vector<Case> cases = {
      {".git", true, "a git working tree"},
      {".git", false, "a git working tree"},
      {".hg", true, "a Mercurial working tree"},
      {".svn", true, "a Subversion working tree"},
  };
  for (const auto& c : cases) {
    test::TempDir root;
    const std::string repo = root / nfd("저장소");
    if (c.marker_is_folder) {
      make_dirs(repo + "/" + c.marker);
    } else {
      write_file(repo + "/" + c.marker, "gitdir: elsewhere");
    }
    write_file(repo + "/" + nfd("문서.txt"), "tracked");
    write_file(repo + "/" + nfd("폴더") + "/" + nfd("안.txt"), "tracked");
    write_file(root / nfd("바깥.txt"), "apart");

    std::vector<SkippedEntry> skipped;
    SkipListener listener{.skipped = [&](const SkippedEntry& entry) { skipped.push_back(entry); }};
    auto targets = scan_directory(root.path(), true, listener);
    ASSERT_TRUE(targets.has_value()) << targets.error();
    std::vector<std::string> planned;
    for (const auto& target : *targets) planned.push_back(target.path);
    std::sort(planned.begin(), planned.end());
    std::vector<std::string> expected{repo, root / nfd("바깥.txt")};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(planned, expected) << c.reason;
    ASSERT_EQ(skipped.size(), 1u) << c.reason;
    EXPECT_EQ(skipped[0].why, SkippedEntry::Why::working_tree);
    EXPECT_EQ(skipped[0].path, repo);
    EXPECT_EQ(skipped[0].reason, c.reason);

    // The folder scanned may itself be one.
    skipped.clear();
    targets = scan_directory(repo, false, listener);
    ASSERT_TRUE(targets.has_value()) << targets.error();
    EXPECT_TRUE(targets->empty()) << c.reason;
    ASSERT_EQ(skipped.size(), 1u) << c.reason;
    EXPECT_EQ(skipped[0].path, repo);

    // So may a folder inside one, however deep: its entries are the working tree's too.
    const std::string inside = repo + "/" + nfd("폴더");
    write_file(inside + "/" + nfd("깊이") + "/" + nfd("더.txt"), "tracked");
    skipped.clear();
    targets = scan_directory(inside + "/" + nfd("깊이"), true, listener);
    ASSERT_TRUE(targets.has_value()) << targets.error();
    EXPECT_TRUE(targets->empty()) << c.reason;
    ASSERT_EQ(skipped.size(), 1u) << c.reason;
    EXPECT_EQ(skipped[0].why, SkippedEntry::Why::working_tree);
    EXPECT_EQ(skipped[0].path, inside + "/" + nfd("깊이"));
    EXPECT_EQ(skipped[0].reason, c.reason);
  }
}

// Decomposed names kept by rule are told as left alone; hidden or temporary names already
// composed are none of the walk's business.
TEST_F(ScanTest, TellsOfDecomposedNamesLeftAloneByRule) {
  for (const std::string& name : {nfd("~$문서.docx"), nfd("받는중.part"), nfd(".숨김"),
                                  std::string(".bashrc"), std::string("완료.tmp")}) {
    write_file(dir / name, "x");
  }
  make_dirs(dir / "__MACOSX");
  // The expected list holds this path, so the walk does enter __MACOSX; the folder's own ASCII
  // name gives nothing to report.
  write_file(dir / ("__MACOSX/" + nfd("._사진.jpg")), "x");

  std::vector<std::string> left_alone;
  SkipListener listener{.skipped = [&](const SkippedEntry& entry) {
    if (entry.why == SkippedEntry::Why::left_alone) left_alone.push_back(entry.path);
  }};
  auto targets = scan_directory(dir.path(), true, listener);
  ASSERT_TRUE(targets.has_value()) << targets.error();
  EXPECT_TRUE(targets->empty());
  std::sort(left_alone.begin(), left_alone.end());
  std::vector<std::string> expected{dir / nfd("~$문서.docx"), dir / nfd("받는중.part"),
                                    dir / nfd(".숨김"), dir / ("__MACOSX/" + nfd("._사진.jpg"))};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(left_alone, expected);
}

TEST_F(ScanTest, SkipsSpecialFilesAndNamesThatAreNotUtf8) {
  // A pipe with a decomposed name: only its file type keeps it out.
  ASSERT_EQ(::mkfifo((dir / nfd("파이프")).c_str(), 0600), 0);
  write_file(dir / (nfd("깨진") + "\xFF.txt"), "x");
  make_dirs(dir / (nfd("폴더") + "\xFE"));
  // The file's own name is valid UTF-8, so an empty result shows that the folder above it was not
  // entered.
  write_file(dir / (nfd("폴더") + "\xFE/" + nfd("안.txt")), "x");
  EXPECT_TRUE(scan().empty());

  // Below a scanned folder whose own path is not UTF-8, names are planned as usual.
  auto inner = scan_directory(dir / (nfd("폴더") + "\xFE"), true);
  ASSERT_TRUE(inner.has_value()) << inner.error();
  ASSERT_EQ(inner->size(), 1u);
  // The parent path keeps the raw 0xFE byte, unlike error texts, where an invalid byte is
  // replaced.
  EXPECT_EQ((*inner)[0].parent_path, dir / (nfd("폴더") + "\xFE"));
}

TEST_F(ScanTest, HandlesNamesWithLineBreaksQuotesAndControlCharacters) {
  const std::string odd = nfd("줄\n바꿈 \"따옴표\" '\t\x01") + ".txt";
  write_file(dir / odd, "x");
  auto targets = scan();
  ASSERT_EQ(targets.size(), 1u);
  EXPECT_EQ(targets[0].original_name, odd);
  // Only the Hangul differs from the stored name; line break, tab, quotes and control byte carry
  // over unchanged.
  EXPECT_EQ(targets[0].final_name, "줄\n바꿈 \"따옴표\" '\t\x01.txt");
}

TEST_F(ScanTest, FindsNothingInEmptyOrComposedFolders) {
  EXPECT_TRUE(scan().empty());
  write_file(dir / "한글.txt", "x");
  make_dirs(dir / "plain");
  EXPECT_TRUE(scan().empty());
}

TEST_F(ScanTest, FailsOnAPathThatIsNoFolder) {
  write_file(dir / "file.txt", "x");
  auto on_file = scan_directory(dir / "file.txt", true);
  ASSERT_FALSE(on_file.has_value());
  EXPECT_EQ(on_file.error(),
            "failed to read " + (dir / "file.txt") + ": Not a directory (os error 20)");

  auto missing = scan_directory(dir / "없음\xFF", true);
  ASSERT_FALSE(missing.has_value());
  // The 0xFF byte of the path appears as U+FFFD, which keeps the message valid UTF-8 when the path
  // is not.
  EXPECT_EQ(missing.error(),
            "failed to read " + (dir / "없음\uFFFD") + ": No such file or directory (os error 2)");
}

TEST_F(ScanTest, FailsWholeWhenASubfolderCannotBeRead) {
  write_file(dir / nfd("위.txt"), "x");
  // The locked folder sits two levels down, so only a recursive walk tries to read it.
  const std::string locked = dir / ("a/" + nfd("잠김"));
  make_dirs(locked);
  ASSERT_EQ(::chmod(locked.c_str(), 0), 0);
  // Mode 0 stops an ordinary user but not root, so what follows holds only where permissions are
  // enforced.
  test::PermissionsEnforced enforced;

  auto targets = scan_directory(dir.path(), true);
  // 위.txt was readable, yet no partial list comes back: one unreadable folder fails the whole
  // scan.
  ASSERT_FALSE(targets.has_value());
  EXPECT_EQ(targets.error(), "failed to read " + locked + ": Permission denied (os error 13)");

  // Not entered without recursion: only the readable top level is listed.
  auto shallow = scan_directory(dir.path(), false);
  ASSERT_TRUE(shallow.has_value()) << shallow.error();
  EXPECT_EQ(shallow->size(), 1u);
}

TEST_F(ScanTest, PlansNamesOfTheLongestLength) {
  // 28 syllables of three jamo each and ".ab": 255 bytes decomposed, 87 composed.
  std::string decomposed;
  // Each jamo takes three bytes in UTF-8, so one 각 adds nine: 28 × 9 + 3 = 255. Composed, it takes
  // three: 28 × 3 + 3 = 87.
  for (int i = 0; i < 28; ++i) decomposed += nfd("각");
  decomposed += ".ab";
  ASSERT_EQ(decomposed.size(), 255u);
  write_file(dir / decomposed, "x");
  auto targets = scan();
  ASSERT_EQ(targets.size(), 1u);
  EXPECT_EQ(targets[0].final_name.size(), 87u);
}

TEST_F(ScanTest, SurvivesFoldersRemovedWhileScanning) {
  // Many folders, removed by another thread while the scan walks them: the scan either
  // succeeds or fails with a read error, and never crashes.
  for (int i = 0; i < 200; ++i) {
    const std::string folder = dir / (nfd("폴더") + std::to_string(i));
    make_dirs(folder + "/" + nfd("속"));
    write_file(folder + "/" + nfd("속") + "/" + nfd("파일.txt"), "x");
  }
  // Runs alongside the scans, so a folder may vanish after its parent was listed and before it is
  // opened itself.
  std::thread remover([&] {
    for (int i = 199; i >= 0; --i) {
      std::filesystem::remove_all(dir / (nfd("폴더") + std::to_string(i)));
    }
  });
  for (int round = 0; round < 20; ++round) {
    auto targets = scan_directory(dir.path(), true);
    // The check inside must not be an ASSERT: an early return would destroy a thread that is still
    // joinable, which ends the program.
    if (!targets) {
      // A result of 0 means the message starts with the prefix. The rest depends on which step met
      // the removed folder, so it is left open.
      EXPECT_EQ(targets.error().rfind("failed to ", 0), 0u) << targets.error();
    }
  }
  // The thread uses the fixture's folder, so it must finish before the fixture goes away.
  remover.join();
}

}  // namespace
}  // namespace daon::engine
