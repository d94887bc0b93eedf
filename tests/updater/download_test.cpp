/*
 * Exercises Updater::download against a local HTTPS server, along with the helpers for content
 * lengths, event JSON and status texts. The fixture writes a 200 KiB file that the server sends
 * back; a download returns the bytes and a list of the events reported on the way. A complete body
 * gives Started, then Progress for each piece, then Finished, and an empty body gives Finished
 * alone. Failures give no Finished, and those found before the first piece give no events at all.
 */
#include <gtest/gtest.h>

#include "common/file_helpers.h"
#include "common/temp_dir.h"
#include "test_support.h"
#include "updater/http_client.h"
#include "updater/updater.h"

namespace daon::updater {
namespace {

using test::TempDir;
using testing::HttpsServer;
using testing::Route;

class DownloadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    archive_ = std::string(200 * 1024, '\0');
    // The pattern repeats after 251 bytes, which does not divide evenly into buffers sized by
    // powers of two. Pieces that were lost or swapped would therefore change the content: byte
    // 4096 is 58, while byte 0 is 0.
    for (size_t i = 0; i < archive_.size(); ++i) archive_[i] = static_cast<char>(i * 7 % 251);
    test::write_file(dir_ / "archive.tar.gz", archive_);
  }

  Updater updater(uint64_t limit = kDefaultMaxDownloadBytes) const {
    UpdaterConfig config;
    // Creating an updater needs an endpoint, but the downloads do not ask it.
    config.endpoints = {server_.url("/latest.json")};
    config.current_version = "0.1.3";
    config.executable_path = testing::make_bundle(dir_ / "DaonGyeol");
    config.ca_file = testing::test_certificates().ca_file;
    config.max_download_bytes = limit;
    return Updater::create(config).value();
  }

  // Offers are made by hand without a check, so the server's list of requests holds nothing but
  // downloads.
  UpdateOffer offer(std::string_view path) const {
    UpdateOffer offer;
    offer.current_version = "0.1.3";
    offer.version = "0.2.0";
    offer.file = {server_.url(path), "c2ln"};
    return offer;
  }

  // "auto" announces the real size and "none" leaves the header out. Other text is sent as it
  // stands, which lets a test choose an odd spelling.
  Route archive_route(std::string content_length = "auto") const {
    Route route;
    route.body_file = dir_ / "archive.tar.gz";
    route.content_length = std::move(content_length);
    return route;
  }

  // Keeps the events next to the result, so that a failed download can also be judged by what it
  // reported before it stopped.
  struct Download {
    Result<std::string> archive;
    std::vector<Json> events;
  };

  Download download(std::string_view path, uint64_t limit = kDefaultMaxDownloadBytes) const {
    std::vector<Json> events;
    // The callback turns each event into JSON at once, so nothing refers to the event after the
    // call.
    auto archive = updater(limit).download(
        offer(path), [&](const DownloadEvent& event) { events.push_back(event.to_json()); });
    return {std::move(archive), std::move(events)};
  }

  // "Started" first, then "Progress" for every piece including the first, "Finished" last.
  static void expect_event_order(const std::vector<Json>& events, const Json& content_length,
                                 uint64_t total) {
    // The smallest complete run is Started, one Progress and Finished. The assertion also makes
    // front() and back() valid.
    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ(events.front(),
              (Json{{"event", "Started"}, {"data", {{"contentLength", content_length}}}}));
    EXPECT_EQ(events.back(), (Json{{"event", "Finished"}}));
    uint64_t received = 0;
    // Starts after Started and stops before the last event, which were both compared above.
    for (size_t i = 1; i + 1 < events.size(); ++i) {
      ASSERT_EQ(events[i]["event"], "Progress");
      // Two members, event and data, so an extra field in a progress event is noticed.
      ASSERT_EQ(events[i].size(), 2u);
      received += events[i]["data"]["chunkLength"].get<uint64_t>();
    }
    EXPECT_EQ(received, total);
  }

  TempDir dir_;
  HttpsServer server_;
  std::string archive_;
};

TEST_F(DownloadTest, SendsStartedProgressAndFinished) {
  server_.set_routes({{"/app.tar.gz", archive_route()}});
  auto result = download("/app.tar.gz");
  ASSERT_TRUE(result.archive) << result.archive.error();
  EXPECT_EQ(*result.archive, archive_);
  expect_event_order(result.events, archive_.size(), archive_.size());

  auto requests = server_.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0]["headers"]["Accept"], "application/octet-stream");
  EXPECT_EQ(requests[0]["headers"]["User-Agent"], updater_user_agent());
}

TEST_F(DownloadTest, ABodyWithoutLengthStartsWithNullLength) {
  server_.set_routes({{"/app.tar.gz", archive_route("none")}});
  auto result = download("/app.tar.gz");
  ASSERT_TRUE(result.archive) << result.archive.error();
  EXPECT_EQ(*result.archive, archive_);
  // With no announced length the event carries null, but the pieces still add up to the whole
  // archive.
  expect_event_order(result.events, nullptr, archive_.size());
}

TEST_F(DownloadTest, ALengthWithAPlusSignCounts) {
  // Sends "+204800", which has to be read as the plain number.
  server_.set_routes({{"/app.tar.gz", archive_route("+" + std::to_string(archive_.size()))}});
  auto result = download("/app.tar.gz");
  ASSERT_TRUE(result.archive) << result.archive.error();
  expect_event_order(result.events, archive_.size(), archive_.size());
}

TEST_F(DownloadTest, AnEmptyBodySendsOnlyFinished) {
  server_.set_routes({{"/empty", Route{200, ""}}});
  auto result = download("/empty");
  ASSERT_TRUE(result.archive) << result.archive.error();
  EXPECT_EQ(*result.archive, "");
  // Started is tied to the first piece of data, so a body without any does not send it.
  EXPECT_EQ(result.events, (std::vector<Json>{{{"event", "Finished"}}}));
}

TEST_F(DownloadTest, AnUnsuccessfulStatusNamesItsReason) {
  server_.set_routes({{"/gone", Route{410, "gone"}}});
  for (auto [path, text] :
       {std::pair{"/missing", "`Download request failed with status: 404 Not Found`"},
        std::pair{"/gone", "`Download request failed with status: 410 Gone`"}}) {
    auto result = download(path);
    ASSERT_FALSE(result.archive);
    EXPECT_EQ(result.archive.error(), text);
    // The status is judged before the body, so the text "gone" is not reported as progress.
    EXPECT_TRUE(result.events.empty());
  }
}

TEST_F(DownloadTest, ArchivesAboveTheLimitAreRefused) {
  server_.set_routes({{"/sized", archive_route()}, {"/unsized", archive_route("none")}});
  // The announced 204800 bytes exceed the limit, so the download is refused before its first
  // event.
  auto announced = download("/sized", 1000);
  ASSERT_FALSE(announced.archive);
  EXPECT_EQ(announced.archive.error(),
            "failed to download " + server_.url("/sized") + ": the archive announces " +
                std::to_string(archive_.size()) + " bytes, more than the limit of 1000 bytes");
  EXPECT_TRUE(announced.events.empty());

  // Without a length the excess shows while the body arrives. Some events may have been sent by
  // then, but Finished must not be among them.
  auto received = download("/unsized", 1000);
  ASSERT_FALSE(received.archive);
  EXPECT_EQ(received.archive.error(), "failed to download " + server_.url("/unsized") +
                                          ": the archive is larger than the limit of 1000 bytes");
  for (const auto& event : received.events) EXPECT_NE(event["event"], "Finished");

  // The limit is inclusive: an archive of exactly that size is accepted.
  auto exact = download("/sized", archive_.size());
  EXPECT_TRUE(exact.archive) << exact.archive.error();
}

// The default bound sits near the size of the archives releases have: an announced 16 MiB and a
// byte is refused before anything is read.
TEST_F(DownloadTest, TheDefaultLimitIsSixteenMebibytes) {
  // 16 << 20 is 16777216, so the file is one byte over the default limit.
  test::write_file(dir_ / "huge", std::string((size_t{16} << 20) + 1, 'x'));
  Route huge;
  huge.body_file = dir_ / "huge";
  server_.set_routes({{"/huge", huge}});
  auto refused = download("/huge");
  ASSERT_FALSE(refused.archive);
  EXPECT_EQ(refused.archive.error(), "failed to download " + server_.url("/huge") +
                                         ": the archive announces 16777217 bytes, more than the "
                                         "limit of 16777216 bytes");
}

TEST_F(DownloadTest, TransportFailuresAreReported) {
  std::string refused = "https://127.0.0.1:" + std::to_string(testing::closed_port()) + "/a";
  UpdateOffer broken = offer("/a");
  broken.file.url = refused;
  // No callback is given, as the connection fails before there is anything to report.
  auto result = updater().download(broken, nullptr);
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().starts_with("error sending request for url (" + refused + "): "))
      << result.error();
}

TEST_F(DownloadTest, OnlyHttpsIsFollowed) {
  // A plain-http address, given directly or through a redirect, is never fetched.
  std::string plain = "http://127.0.0.1:" + std::to_string(server_.port()) + "/app.tar.gz";
  Route redirect{302, ""};
  redirect.headers = {{"Location", plain}};
  server_.set_routes({{"/app.tar.gz", archive_route()}, {"/redirect", redirect}});

  UpdateOffer direct = offer("/app.tar.gz");
  direct.file.url = plain;
  auto result = updater().download(direct, nullptr);
  ASSERT_FALSE(result);
  // A direct address is refused by its scheme, with a message of its own. The redirect below is
  // stopped while the request is under way and reads like a transport failure.
  EXPECT_EQ(result.error(), "the update archive's address must use https: " + plain);

  auto redirected = download("/redirect");
  ASSERT_FALSE(redirected.archive);
  EXPECT_TRUE(redirected.archive.error().starts_with("error sending request for url (" +
                                                     server_.url("/redirect") + "): "))
      << redirected.archive.error();
  EXPECT_TRUE(redirected.events.empty());
  // The one request is the one for /redirect; its target was not followed.
  EXPECT_EQ(server_.requests().size(), 1u) << "the http address was never asked";
}

TEST(ContentLengthTest, ReadsOnlyPlainUnsignedNumbers) {
  struct Case {
    std::string_view header;
    std::optional<uint64_t> value;
  };
  // One leading plus and leading zeros are accepted, but at least one ASCII digit must follow. The
  // largest 64-bit value still counts and the next number gives no value instead of wrapping
  // round. The last case uses full-width digits, which are not ASCII.
  for (const auto& [header, value] : std::initializer_list<Case>{
           {"0", 0},
           {"123", 123},
           {"+123", 123},
           {"00042", 42},
           {"18446744073709551615", UINT64_MAX},
           {"18446744073709551616", std::nullopt},
           {"", std::nullopt},
           {"+", std::nullopt},
           {"-1", std::nullopt},
           {"12 3", std::nullopt},
           {"1e3", std::nullopt},
           {"12\x01", std::nullopt},
           {"１２", std::nullopt},
       }) {
    EXPECT_EQ(content_length_value(header), value) << header;
  }
}

// The order of the keys is part of the comparison, as dump() writes "event" before "data". A
// missing length is written as null and not left out, and each kind writes just the fields that
// belong to it.
TEST(DownloadEventTest, JsonShapes) {
  EXPECT_EQ(DownloadEvent({DownloadEvent::Kind::started, 5, 0}).to_json().dump(),
            R"({"event":"Started","data":{"contentLength":5}})");
  EXPECT_EQ(DownloadEvent({DownloadEvent::Kind::started, std::nullopt, 0}).to_json().dump(),
            R"({"event":"Started","data":{"contentLength":null}})");
  EXPECT_EQ(DownloadEvent({DownloadEvent::Kind::progress, std::nullopt, 7}).to_json().dump(),
            R"({"event":"Progress","data":{"chunkLength":7}})");
  EXPECT_EQ(DownloadEvent({DownloadEvent::Kind::finished, std::nullopt, 0}).to_json().dump(),
            R"({"event":"Finished"})");
}

TEST(StatusTextTest, StandardAndUnknownReasons) {
  EXPECT_EQ(status_text(404), "404 Not Found");
  EXPECT_EQ(status_text(503), "503 Service Unavailable");
  // A code without a standard reason still gives a text, so an error message can be built from it.
  EXPECT_EQ(status_text(599), "599 <unknown status code>");
}

}  // namespace
}  // namespace daon::updater
