/*
 * Runs the updater from the check to the installed app folder, against a local HTTPS server and
 * signatures made by the minisign tool. The fixture lays out an installed 0.1.3 and an archive of
 * 0.2.0; a test publishes a manifest with a signature, takes the offer from the check and installs
 * it. Refusal tests compare the exact error and then confirm that the installed folder is as it
 * was. The later tests cover the JSON service and the store that holds offers between the check
 * and the install.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "common/file_helpers.h"
#include "common/temp_dir.h"
#include "common/tree_snapshot.h"
#include "test_support.h"
#include "updater/offer_store.h"
#include "updater/update_service.h"
#include "updater/updater.h"

namespace daon::updater {
namespace {

namespace stdfs = std::filesystem;
using test::TempDir;
using testing::HttpsServer;
using testing::MinisignKeyPair;
using testing::Route;
using testing::TarEntry;
using Kind = TarEntry::Kind;

// From the check to the installed bundle, against a real server and real signatures.
class UpdateFlowTest : public ::testing::Test {
 protected:
  // The program files hold plain text such as "version 0.1.3", so reading one tells which release
  // is in place. The snapshot is taken before anything can touch the folder and is what
  // expect_untouched() compares with.
  void SetUp() override {
    testing::make_bundle(bundle_, "version 0.1.3");
    before_ = test::snapshot_tree(bundle_);
    archive_ = testing::make_tar_gz(testing::bundle_entries("DaonGyeol", "version 0.2.0"));
    test::write_file(dir_ / "app.tar.gz", archive_);
  }

  // The signature scripts/release makes: its trusted comment names the version and platform.
  std::string release_signature(std::string_view version = "0.2.0", bool legacy = false) const {
    // Signs archive_ as it is at the time of the call, so a test that swaps the archive must do so
    // first.
    return key_.sign(archive_, legacy, release_signature_comment(version, build_platform()));
  }

  // Puts a manifest and the archive on the server. The signature is the whole minisign file in
  // Base64. The archive is served from disk, not from a copy in the route, so a test can overwrite
  // app.tar.gz after publishing and leave the signature as it was. The manifest lists the second
  // of the updater's two platform keys and lacks the first, so the lookup has to cope with a
  // missing key.
  void publish(const std::string& signature_file, const std::string& version = "0.2.0") {
    Route archive;
    archive.body_file = dir_ / "app.tar.gz";
    Json manifest = {{"version", version},
                     {"notes", "notes"},
                     {"platforms",
                      {{"linux-x86_64",
                        {{"url", server_.url("/app.tar.gz")},
                         {"signature", testing::to_base64(signature_file)}}}}}};
    server_.set_routes(
        {{"/daongyeol/latest.json", Route{200, manifest.dump()}}, {"/app.tar.gz", archive}});
  }

  // The running version is fixed at 0.1.3 here, whatever the program file holds. ca_file lets the
  // updater accept the test server's certificate. dpkg_info points to a folder that is empty
  // unless a test fills it, so packages installed on the machine have no influence.
  Updater updater(const std::string& executable) const {
    UpdaterConfig config;
    config.endpoints = {server_.url("/daongyeol/latest.json")};
    config.public_key = key_.public_key_base64();
    config.current_version = "0.1.3";
    config.platform_keys = {"linux-x86_64-app", "linux-x86_64"};
    config.executable_path = executable;
    config.ca_file = testing::test_certificates().ca_file;
    config.dpkg_info = dpkg_.path();
    return Updater::create(config).value();
  }

  Updater updater() const { return updater(bundle_ + "/bin/daongyeol"); }

  // The result has two layers: the outer one tells whether the check worked, the inner one whether
  // it found an update. If either is missing, the failure is recorded and an empty offer returned,
  // because a function with a result cannot use ASSERT.
  UpdateOffer checked_offer() const {
    auto offer = updater().check();
    EXPECT_TRUE(offer) << offer.error();
    EXPECT_TRUE(offer && *offer);
    return offer && *offer ? **offer : UpdateOffer{};
  }

  void expect_untouched() const {
    EXPECT_EQ(test::snapshot_tree(bundle_), before_);
    // The app folder must be the sole entry in Apps: a leftover temporary or backup folder beside
    // it would make the count 2. The archive lies one level up, in dir_, and does not count.
    EXPECT_EQ(std::distance(stdfs::directory_iterator(apps_), stdfs::directory_iterator()), 1);
  }

  // Declaration order matters, since members are built from top to bottom: key_ writes into
  // keys_dir_, apps_ is derived from dir_ and bundle_ from apps_.
  TempDir dir_;
  TempDir keys_dir_;
  TempDir other_keys_dir_;
  MinisignKeyPair key_{keys_dir_.path()};
  HttpsServer server_;
  TempDir dpkg_;
  std::string apps_ = dir_ / "Apps";
  std::string bundle_ = apps_ + "/DaonGyeol";
  std::map<std::string, std::string> before_;
  std::string archive_;
};

TEST_F(UpdateFlowTest, ASignedReleaseIsDownloadedVerifiedAndInstalled) {
  for (bool legacy : {false, true}) {
    SCOPED_TRACE(legacy ? "legacy" : "pre-hashed");
    // The first round leaves 0.2.0 in place. Putting the old text back makes sure the second round
    // proves its own install.
    test::write_file(bundle_ + "/bin/daongyeol", "version 0.1.3");
    publish(release_signature("0.2.0", legacy));
    OfferStore offers;
    // Sends the offer through the store and back by its rid, so the install uses what the store
    // kept.
    Json offer_json = offers.keep(checked_offer());
    EXPECT_EQ(offer_json["version"], "0.2.0");
    auto offer = offers.take(offer_json["rid"].get<uint32_t>());
    ASSERT_TRUE(offer) << offer.error();

    std::vector<std::string> events;
    auto status = updater().download_and_install(
        *offer, [&](const DownloadEvent& event) { events.push_back(event.to_json()["event"]); });
    ASSERT_TRUE(status) << status.error();
    EXPECT_EQ(test::read_file(bundle_ + "/bin/daongyeol"), "version 0.2.0");
    // Three means at least one event between Started and Finished.
    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ(events.front(), "Started");
    EXPECT_EQ(events.back(), "Finished");
  }
}

TEST_F(UpdateFlowTest, AnotherKeysSignatureChangesNothing) {
  // The second pair needs its own folder, because the key files have fixed names. Its signature
  // also lacks the release comment, yet the error expected is the one about the key, so a wrong
  // key is reported ahead of a wrong comment.
  MinisignKeyPair other_key(other_keys_dir_.path());
  publish(other_key.sign(archive_));
  auto status = updater().download_and_install(checked_offer(), nullptr);
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error(), "The signature was created with a different key than the one provided");
  expect_untouched();
}

TEST_F(UpdateFlowTest, AChangedArchiveChangesNothing) {
  publish(release_signature());
  std::string changed = archive_;
  // Flips one bit in the middle and keeps the length, so the size cannot give the change away.
  // archive_ itself stays as signed.
  changed[changed.size() / 2] ^= 0x20;
  test::write_file(dir_ / "app.tar.gz", changed);
  auto status = updater().download_and_install(checked_offer(), nullptr);
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error(), "The signature verification failed");
  expect_untouched();
}

TEST_F(UpdateFlowTest, AnEmptyDownloadFailsTheSignatureCheck) {
  publish(release_signature());
  test::write_file(dir_ / "app.tar.gz", "");
  std::vector<Json> events;
  auto status = updater().download_and_install(
      checked_offer(), [&](const DownloadEvent& event) { events.push_back(event.to_json()); });
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error(), "The signature verification failed");
  // With no data there is no Started event, but Finished still comes although the install fails.
  // It marks the end of the download, not a successful update.
  EXPECT_EQ(events, (std::vector<Json>{{{"event", "Finished"}}}));
  expect_untouched();
}

TEST_F(UpdateFlowTest, WithoutABundleNothingCanBeInstalled) {
  publish(release_signature());
  // No app folder surrounds this path, so there is nothing an update could replace.
  auto plain = updater(dir_ / "usr/bin/daongyeol");
  auto check = plain.check();
  ASSERT_FALSE(check);
  EXPECT_EQ(check.error(), "Failed to determine updater package extract path.");

  // This updater's own check fails, so the offer comes from the regular one. That shows the
  // install makes the same test itself and does not rely on an earlier check.
  auto status = plain.download_and_install(checked_offer(), nullptr);
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error(), "Failed to determine updater package extract path.");
  expect_untouched();
}

TEST_F(UpdateFlowTest, APackagedCopyHearsOfTheReleaseButLeavesItToThePackageManager) {
  publish(release_signature());
  std::string program = dir_ / "usr/bin/daongyeol";
  stdfs::create_directories(dir_ / "usr/bin");
  test::write_file(program, "version 0.1.3");
  // A package's .list file names the paths it owns. Finding the program among them is what makes
  // the updater regard it as managed by apt.
  test::write_file(dpkg_ / "daongyeol.list", "/usr/bin\n" + program + "\n");
  auto packaged = updater(program);
  EXPECT_EQ(packaged.location().managed_by, "apt");

  auto check = packaged.check();
  ASSERT_TRUE(check) << check.error();
  ASSERT_TRUE(*check);
  EXPECT_EQ((*check)->version, "0.2.0");

  // The check succeeds for a packaged copy and the refusal comes at the install, so users can
  // still be told of the release.
  auto status = packaged.download_and_install(**check, nullptr);
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error(), kSystemManagedText);
  EXPECT_EQ(test::read_file(program), "version 0.1.3");
  expect_untouched();
}

TEST_F(UpdateFlowTest, TheServiceSpeaksJson) {
  publish(release_signature());
  UpdateService service(updater());
  auto offer = service.check();
  ASSERT_TRUE(offer) << offer.error();
  EXPECT_EQ((*offer)["version"], "0.2.0");
  EXPECT_EQ((*offer)["currentVersion"], "0.1.3");

  // The rid must be a whole number that fits 32 bits. 2^40 is a whole number but too large, and
  // cutting it to 32 bits would turn it into 0 instead of refusing it.
  for (const Json& args : {Json(nullptr), Json::object(), Json{{"rid", -1}}, Json{{"rid", "1"}},
                           Json{{"rid", 1.5}}, Json{{"rid", uint64_t{1} << 40}}}) {
    auto refused = service.download_and_install(args, nullptr);
    ASSERT_FALSE(refused) << args;
    EXPECT_EQ(refused.error(), "download_and_install needs the `rid` of an update offer");
  }
  // A well-formed rid that was never handed out gets a different error. None of these refusals
  // uses up the real offer, which is still installed below.
  auto unknown = service.download_and_install({{"rid", 999}}, nullptr);
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error(), "unknown update offer 999");

  std::vector<Json> events;
  auto installed = service.download_and_install({{"rid", (*offer)["rid"]}},
                                                [&](Json event) { events.push_back(event); });
  ASSERT_TRUE(installed) << installed.error();
  EXPECT_EQ(*installed, Json(nullptr));
  EXPECT_EQ(test::read_file(bundle_ + "/bin/daongyeol"), "version 0.2.0");
  EXPECT_EQ(events.front()["event"], "Started");
  // The length announced is that of the compressed archive as downloaded.
  EXPECT_EQ(events.front()["data"]["contentLength"], archive_.size());
  EXPECT_EQ(events.back(), (Json{{"event", "Finished"}}));

  // An offer serves one download.
  auto again = service.download_and_install({{"rid", (*offer)["rid"]}}, nullptr);
  ASSERT_FALSE(again);

  // Status 204 means there is no update. The service answers this with a JSON null and not with an
  // error.
  server_.set_routes({{"/daongyeol/latest.json", Route{204, ""}}});
  auto none = service.check();
  ASSERT_TRUE(none) << none.error();
  EXPECT_EQ(*none, Json(nullptr));
}

// One release that must be refused. The manifest, the signature's comment and the app folder each
// state a version, and a row makes them disagree in one place.
struct RefusedReleaseCase {
  const char* name;
  const char* manifest_version;
  std::string signed_comment;  // the trusted comment of the archive's signature
  const char* marker_version;  // the version the archive's app folder names ("" for none)
  std::string expected;
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name in its messages
// instead of the raw bytes of the struct.
void PrintTo(const RefusedReleaseCase& c, std::ostream* out) { *out << c.name; }

std::string refused(const std::string& signed_comment, const std::string& expected) {
  return "the update was refused: its signature is for \"" + signed_comment + "\", not for \"" +
         expected + "\"";
}

// The manifest's version is not signed: a signed archive of one release offered as another (an
// older one as 9.9.9) is refused before anything is unpacked, and an app folder that names
// another version than the signature is refused before it is put in place.
const RefusedReleaseCase kRefusedReleases[] = {
    {"OlderArchiveOfferedAsNewer", "9.9.9", "DaonGyeol 0.1.2 " + build_platform(), "0.1.2",
     refused("DaonGyeol 0.1.2 " + build_platform(), "DaonGyeol 9.9.9 " + build_platform())},
    {"AnotherPlatform", "0.2.0", "DaonGyeol 0.2.0 plan9-mips", "0.2.0",
     refused("DaonGyeol 0.2.0 plan9-mips", "DaonGyeol 0.2.0 " + build_platform())},
    {"NoVersionSigned", "0.2.0", "timestamp:1 file:app.tar.gz", "0.2.0",
     refused("timestamp:1 file:app.tar.gz", "DaonGyeol 0.2.0 " + build_platform())},
    {"SignedVersionWithASuffix", "0.2.0", "DaonGyeol 0.2.0 " + build_platform() + " x", "0.2.0",
     refused("DaonGyeol 0.2.0 " + build_platform() + " x", "DaonGyeol 0.2.0 " + build_platform())},
    {"FolderOfAnotherVersion", "0.2.0", "DaonGyeol 0.2.0 " + build_platform(), "0.1.2",
     "failed to install the update: the app folder is version 0.1.2, not 0.2.0"},
    {"FolderWithoutVersion", "0.2.0", "DaonGyeol 0.2.0 " + build_platform(), "",
     "failed to install the update: the app folder does not name its version (expected 0.2.0)"},
};

// Joins the fixture with the table, so each row runs with a fresh server, key pair and installed
// folder.
class RefusedRelease : public UpdateFlowTest,
                       public ::testing::WithParamInterface<RefusedReleaseCase> {};

TEST_P(RefusedRelease, LeavesTheAppAsItWas) {
  const RefusedReleaseCase& c = GetParam();
  // Replaces the archive from SetUp() before it is signed, in memory for the signature and on disk
  // for the server.
  archive_ = testing::make_tar_gz(
      testing::bundle_entries("DaonGyeol", "version old", c.marker_version));
  test::write_file(dir_ / "app.tar.gz", archive_);
  // The right key signs the archive in each row, so the signature itself holds and what is left to
  // refuse is its comment or the folder's version. In the first row the check offers 9.9.9, as
  // that is later than 0.1.3, and the install then stops at a comment for 0.1.2.
  publish(key_.sign(archive_, false, c.signed_comment), c.manifest_version);
  auto status = updater().download_and_install(checked_offer(), nullptr);
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error(), c.expected);
  expect_untouched();
}

// The row's name becomes part of the test's name, so it has to be unique and made of letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P(UpdateFlow, RefusedRelease, ::testing::ValuesIn(kRefusedReleases),
                         [](const auto& info) { return std::string(info.param.name); });

// An offer is installed only when it is later than the running version, whoever made it.
TEST_F(UpdateFlowTest, AnOfferOfTheRunningVersionIsNotInstalled) {
  // Archive, marker, signature and offer all say 0.1.3, so nothing but the comparison with the
  // running version can refuse it. The offer is filled in by hand, which leaves check() out of the
  // decision.
  archive_ = testing::make_tar_gz(testing::bundle_entries("DaonGyeol", "version 0.1.3", "0.1.3"));
  test::write_file(dir_ / "app.tar.gz", archive_);
  publish(release_signature("0.1.3"), "0.1.3");
  UpdateOffer offer;
  offer.version = "0.1.3";
  offer.file = {server_.url("/app.tar.gz"), testing::to_base64(release_signature("0.1.3"))};
  auto status = updater().download_and_install(offer, nullptr);
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error(),
            "the update was refused: version 0.1.3 is not later than the running 0.1.3");
  expect_untouched();
}

// Keeping the same offer twice gives two entries with rids 1 and 2. Taking one removes it and
// leaves the other, so the size goes from 2 to 1 and a second take of the same rid fails.
TEST(OfferStoreTest, KeepsOffersUntilTaken) {
  OfferStore store;
  UpdateOffer offer;
  offer.current_version = "0.1.3";
  offer.version = "0.2.0";
  offer.raw_json = {{"version", "0.2.0"}};
  offer.file = {"https://x.test/a", "s"};
  Json first = store.keep(offer);
  Json second = store.keep(offer);
  // Comparing the dumped text also fixes the order of the keys, and shows that an absent date or
  // body is written as null and not left out.
  EXPECT_EQ(first.dump(),
            R"({"rid":1,"currentVersion":"0.1.3","version":"0.2.0","date":null,"body":null,)"
            R"("rawJson":{"version":"0.2.0"}})");
  EXPECT_EQ(second["rid"], 2);
  EXPECT_EQ(store.size(), 2u);

  auto taken = store.take(2);
  ASSERT_TRUE(taken);
  // The offer passed in had no rid set; the store fills it in.
  EXPECT_EQ(taken->rid, 2u);
  EXPECT_EQ(taken->file.url, "https://x.test/a");
  auto again = store.take(2);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), "unknown update offer 2");
  EXPECT_EQ(store.size(), 1u);
}

}  // namespace
}  // namespace daon::updater
