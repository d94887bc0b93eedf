/*
 * Checks the naming rules on plain strings, with no files involved. One group decides which names
 * are to be left alone, one turns a name and the set of names already taken into a rename plan,
 * and one picks the numbered variant when a name is not free. The plan draws on the other two: an
 * ignored name comes back unchanged, and a composed name that is taken comes back with a number.
 * Most rules are tables of cases, so a new rule is usually one more row.
 */
#include "engine/plan/names.h"

#include <gtest/gtest.h>

#include "common/unicode_forms.h"

namespace daon::engine {
namespace {

using test::nfd;

struct IgnoredCase {
  std::string name;
  bool ignored;
};

class IgnoredNameTest : public testing::TestWithParam<IgnoredCase> {};

TEST_P(IgnoredNameTest, MatchesTheRules) {
  // The name is streamed so that a failure shows the spelling that broke the rule.
  EXPECT_EQ(is_temporary_or_ignored_name(GetParam().name), GetParam().ignored) << GetParam().name;
}

// Near misses mark the border of each rule: "thumbs.db" against "Thumbs.db", "~보고서.docx" against
// "~$보고서.docx", "a_tmp" and "a.tmpx" against "a.tmp". An ending counts only with its dot and only
// as the whole end of the name. The empty name is not ignored.
INSTANTIATE_TEST_SUITE_P(
    Names, IgnoredNameTest,
    testing::Values(
        // System names, compared exactly.
        IgnoredCase{".DS_Store", true}, IgnoredCase{"Thumbs.db", true},
        IgnoredCase{"desktop.ini", true}, IgnoredCase{"thumbs.db", false},
        IgnoredCase{"Desktop.ini", false},
        // Owner files and dot-names.
        IgnoredCase{"~$보고서.docx", true}, IgnoredCase{"~보고서.docx", false},
        IgnoredCase{".", true}, IgnoredCase{".git", true}, IgnoredCase{nfd("._문서"), true},
        // Endings of files still being written, in any letter case.
        IgnoredCase{"a.tmp", true}, IgnoredCase{"보고서.Tmp", true}, IgnoredCase{"b.TEMP", true},
        IgnoredCase{"Setup.PART", true}, IgnoredCase{nfd("자료.CRDOWNLOAD"), true},
        IgnoredCase{"x.download", true}, IgnoredCase{".x.swp", true},
        IgnoredCase{"작업.lock", true}, IgnoredCase{"tmp", false}, IgnoredCase{"a.tmpx", false},
        IgnoredCase{"a_tmp", false}, IgnoredCase{"part", false},
        // Non-ASCII letters whose lower-case form is ASCII count too (KELVIN SIGN is "k").
        IgnoredCase{"a.loc\u212A", true}, IgnoredCase{"\u00C0.LOCK", true},
        IgnoredCase{"\uD55C\uAE00.loc\u212A", true},
        // Hangul right before the ending, composed or not.
        IgnoredCase{"보고서 1.tmp", true}, IgnoredCase{nfd("자료.Part"), true},
        IgnoredCase{"\u3131.swp", true}, IgnoredCase{"한.tmp", true}, IgnoredCase{"한tmp", false},
        IgnoredCase{nfd("한") + "1.txt", false}, IgnoredCase{"", false},
        IgnoredCase{"한글.txt", false}));

TEST(RenamePlan, ComposesDecomposedHangulWhenTheNameIsFree) {
  NameAnalysis plan = create_rename_plan(nfd("한글.txt"), {});
  EXPECT_EQ(plan.normalized_name, "한글.txt");
  EXPECT_TRUE(plan.needs_rename);
  EXPECT_EQ(plan.final_name, "한글.txt");
  EXPECT_FALSE(plan.collision);
}

TEST(RenamePlan, NumbersTheNameWhenTheComposedFormIsTaken) {
  // The set also holds the entry's own decomposed name, as a listing of its folder would. That
  // spelling causes no collision; the composed one beside it does.
  TakenNames taken{nfd("한글.txt"), "한글.txt"};
  NameAnalysis plan = create_rename_plan(nfd("한글.txt"), taken);
  EXPECT_EQ(plan.final_name, "한글_1.txt");
  EXPECT_TRUE(plan.collision);

  taken.insert("한글_1.txt");
  plan = create_rename_plan(nfd("한글.txt"), taken);
  // With the plain name and "_1" both taken, the count goes on to "_2". The normalized name stays
  // without a number, so a plan tells the wished-for name from the one it settled on.
  EXPECT_EQ(plan.final_name, "한글_2.txt");
  EXPECT_EQ(plan.normalized_name, "한글.txt");
  EXPECT_TRUE(plan.collision);
}

TEST(RenamePlan, ComposesLatinAccents) {
  NameAnalysis plan = create_rename_plan("cafe\u0301.txt", {});
  EXPECT_TRUE(plan.needs_rename);
  EXPECT_EQ(plan.final_name, "caf\u00E9.txt");
}

struct UnchangedCase {
  std::string name;
  bool taken;
};

class UnchangedPlanTest : public testing::TestWithParam<UnchangedCase> {};

// Names already in NFC and ignored names keep their own spelling, even when taken.
TEST_P(UnchangedPlanTest, KeepsTheNameAsItIs) {
  TakenNames taken;
  // A name found in its own folder's listing must not collide with itself, or a file that is
  // already composed would gain a number on each run.
  if (GetParam().taken) taken.insert(GetParam().name);
  NameAnalysis plan = create_rename_plan(GetParam().name, taken);
  EXPECT_FALSE(plan.needs_rename);
  EXPECT_FALSE(plan.collision);
  EXPECT_EQ(plan.normalized_name, GetParam().name);
  EXPECT_EQ(plan.final_name, GetParam().name);
}

// The three decomposed names are ignored ones, and their normalized name stays decomposed too:
// being ignored wins over composing. "Desktop.ini" is not an ignored name but needs no composing,
// so it ends up the same.
INSTANTIATE_TEST_SUITE_P(Names, UnchangedPlanTest,
                         testing::Values(UnchangedCase{"한글.txt", true},
                                         UnchangedCase{"plain.txt", true}, UnchangedCase{"", false},
                                         UnchangedCase{nfd("~$한글.docx"), false},
                                         UnchangedCase{nfd("._문서"), false},
                                         UnchangedCase{nfd("자료.CRDOWNLOAD"), false},
                                         UnchangedCase{"Desktop.ini", false}));

struct SafeNameCase {
  std::string name;
  TakenNames taken;
  std::string expected;
};

class CollisionSafeNameTest : public testing::TestWithParam<SafeNameCase> {};

TEST_P(CollisionSafeNameTest, PicksTheFirstFreeVariant) {
  EXPECT_EQ(build_collision_safe_name(GetParam().name, GetParam().taken), GetParam().expected);
}

// The number goes before the last dot, so "자료.tar.gz" becomes "자료.tar_1.gz" and a trailing dot
// stays last in "이름_1.". A dot at the very start does not begin an ending: ".숨김" becomes ".숨김_1".
INSTANTIATE_TEST_SUITE_P(
    Names, CollisionSafeNameTest,
    testing::Values(SafeNameCase{"사진", {}, "사진"}, SafeNameCase{"사진", {"다른"}, "사진"},
                    SafeNameCase{"사진", {"사진"}, "사진_1"},
                    SafeNameCase{"자료.tar.gz", {"자료.tar.gz"}, "자료.tar_1.gz"},
                    SafeNameCase{"이름.", {"이름."}, "이름_1."},
                    SafeNameCase{"보관.2024", {"보관.2024"}, "보관_1.2024"},
                    SafeNameCase{".숨김", {".숨김"}, ".숨김_1"},
                    SafeNameCase{"a.txt", {"a.txt", "a_1.txt", "a_2.txt"}, "a_3.txt"},
                    // Membership is byte-exact: a decomposed spelling does not take the name.
                    SafeNameCase{"한글.txt", {nfd("한글.txt")}, "한글.txt"},
                    SafeNameCase{"", {""}, "_1"}));

TEST(CollisionSafeName, FindsAFreeNamePastManyTakenOnes) {
  TakenNames taken{"x.txt"};
  // Takes "x_1.txt" to "x_1000.txt", so the search must go on past a thousand numbers without
  // giving up.
  for (int n = 1; n <= 1000; ++n) taken.insert("x_" + std::to_string(n) + ".txt");
  EXPECT_EQ(build_collision_safe_name("x.txt", taken), "x_1001.txt");
}

TEST(Nfc, LeavesComposedAndAsciiTextAsItIs) {
  EXPECT_EQ(to_nfc("plain"), "plain");
  EXPECT_EQ(to_nfc("한글"), "한글");
  EXPECT_EQ(to_nfc(nfd("한글")), "한글");
  EXPECT_EQ(to_nfc(""), "");
}

}  // namespace
}  // namespace daon::engine
