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
  void SetUp() override {
    testing::make_bundle(bundle_, "version 0.1.3");
    before_ = test::snapshot_tree(bundle_);
    archive_ = testing::make_tar_gz(testing::bundle_entries("DaonGyeol", "version 0.2.0"));
    test::write_file(dir_ / "app.tar.gz", archive_);
  }

  void publish(const std::string& signature_file) {
    Route archive;
    archive.body_file = dir_ / "app.tar.gz";
    Json manifest = {{"version", "0.2.0"},
                     {"notes", "notes"},
                     {"platforms",
                      {{"linux-x86_64",
                        {{"url", server_.url("/app.tar.gz")},
                         {"signature", testing::to_base64(signature_file)}}}}}};
    server_.set_routes(
        {{"/daongyeol/latest.json", Route{200, manifest.dump()}}, {"/app.tar.gz", archive}});
  }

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

  UpdateOffer checked_offer() const {
    auto offer = updater().check();
    EXPECT_TRUE(offer) << offer.error();
    EXPECT_TRUE(offer && *offer);
    return offer && *offer ? **offer : UpdateOffer{};
  }

  void expect_untouched() const {
    EXPECT_EQ(test::snapshot_tree(bundle_), before_);
    EXPECT_EQ(std::distance(stdfs::directory_iterator(apps_), stdfs::directory_iterator()), 1);
  }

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
    test::write_file(bundle_ + "/bin/daongyeol", "version 0.1.3");
    publish(key_.sign(archive_, legacy));
    OfferStore offers;
    Json offer_json = offers.keep(checked_offer());
    EXPECT_EQ(offer_json["version"], "0.2.0");
    auto offer = offers.take(offer_json["rid"].get<uint32_t>());
    ASSERT_TRUE(offer) << offer.error();

    std::vector<std::string> events;
    auto status = updater().download_and_install(
        *offer, [&](const DownloadEvent& event) { events.push_back(event.to_json()["event"]); });
    ASSERT_TRUE(status) << status.error();
    EXPECT_EQ(test::read_file(bundle_ + "/bin/daongyeol"), "version 0.2.0");
    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ(events.front(), "Started");
    EXPECT_EQ(events.back(), "Finished");
  }
}

TEST_F(UpdateFlowTest, AnotherKeysSignatureChangesNothing) {
  MinisignKeyPair other_key(other_keys_dir_.path());
  publish(other_key.sign(archive_));
  auto status = updater().download_and_install(checked_offer(), nullptr);
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error(), "The signature was created with a different key than the one provided");
  expect_untouched();
}

TEST_F(UpdateFlowTest, AChangedArchiveChangesNothing) {
  publish(key_.sign(archive_));
  std::string changed = archive_;
  changed[changed.size() / 2] ^= 0x20;
  test::write_file(dir_ / "app.tar.gz", changed);
  auto status = updater().download_and_install(checked_offer(), nullptr);
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error(), "The signature verification failed");
  expect_untouched();
}

TEST_F(UpdateFlowTest, AnEmptyDownloadFailsTheSignatureCheck) {
  publish(key_.sign(archive_));
  test::write_file(dir_ / "app.tar.gz", "");
  std::vector<Json> events;
  auto status = updater().download_and_install(
      checked_offer(), [&](const DownloadEvent& event) { events.push_back(event.to_json()); });
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error(), "The signature verification failed");
  EXPECT_EQ(events, (std::vector<Json>{{{"event", "Finished"}}}));
  expect_untouched();
}

TEST_F(UpdateFlowTest, WithoutABundleNothingCanBeInstalled) {
  publish(key_.sign(archive_));
  auto plain = updater(dir_ / "usr/bin/daongyeol");
  auto check = plain.check();
  ASSERT_FALSE(check);
  EXPECT_EQ(check.error(), "Failed to determine updater package extract path.");

  auto status = plain.download_and_install(checked_offer(), nullptr);
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error(), "Failed to determine updater package extract path.");
  expect_untouched();
}

TEST_F(UpdateFlowTest, APackagedCopyHearsOfTheReleaseButLeavesItToThePackageManager) {
  publish(key_.sign(archive_));
  std::string program = dir_ / "usr/bin/daongyeol";
  stdfs::create_directories(dir_ / "usr/bin");
  test::write_file(program, "version 0.1.3");
  test::write_file(dpkg_ / "daongyeol.list", "/usr/bin\n" + program + "\n");
  auto packaged = updater(program);
  EXPECT_EQ(packaged.location().managed_by, "apt");

  auto check = packaged.check();
  ASSERT_TRUE(check) << check.error();
  ASSERT_TRUE(*check);
  EXPECT_EQ((*check)->version, "0.2.0");

  auto status = packaged.download_and_install(**check, nullptr);
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error(), kSystemManagedText);
  EXPECT_EQ(test::read_file(program), "version 0.1.3");
  expect_untouched();
}

TEST_F(UpdateFlowTest, TheServiceSpeaksJson) {
  publish(key_.sign(archive_));
  UpdateService service(updater());
  auto offer = service.check();
  ASSERT_TRUE(offer) << offer.error();
  EXPECT_EQ((*offer)["version"], "0.2.0");
  EXPECT_EQ((*offer)["currentVersion"], "0.1.3");

  for (const Json& args : {Json(nullptr), Json::object(), Json{{"rid", -1}}, Json{{"rid", "1"}},
                           Json{{"rid", 1.5}}, Json{{"rid", uint64_t{1} << 40}}}) {
    auto refused = service.download_and_install(args, nullptr);
    ASSERT_FALSE(refused) << args;
    EXPECT_EQ(refused.error(), "download_and_install needs the `rid` of an update offer");
  }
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
  EXPECT_EQ(events.front()["data"]["contentLength"], archive_.size());
  EXPECT_EQ(events.back(), (Json{{"event", "Finished"}}));

  // An offer serves one download.
  auto again = service.download_and_install({{"rid", (*offer)["rid"]}}, nullptr);
  ASSERT_FALSE(again);

  server_.set_routes({{"/daongyeol/latest.json", Route{204, ""}}});
  auto none = service.check();
  ASSERT_TRUE(none) << none.error();
  EXPECT_EQ(*none, Json(nullptr));
}

TEST(OfferStoreTest, KeepsOffersUntilTaken) {
  OfferStore store;
  UpdateOffer offer;
  offer.current_version = "0.1.3";
  offer.version = "0.2.0";
  offer.raw_json = {{"version", "0.2.0"}};
  offer.file = {"https://x.test/a", "s"};
  Json first = store.keep(offer);
  Json second = store.keep(offer);
  EXPECT_EQ(first.dump(),
            R"({"rid":1,"currentVersion":"0.1.3","version":"0.2.0","date":null,"body":null,)"
            R"("rawJson":{"version":"0.2.0"}})");
  EXPECT_EQ(second["rid"], 2);
  EXPECT_EQ(store.size(), 2u);

  auto taken = store.take(2);
  ASSERT_TRUE(taken);
  EXPECT_EQ(taken->rid, 2u);
  EXPECT_EQ(taken->file.url, "https://x.test/a");
  auto again = store.take(2);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), "unknown update offer 2");
  EXPECT_EQ(store.size(), 1u);
}

}  // namespace
}  // namespace daon::updater
