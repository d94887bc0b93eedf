/*
 * Exercises Updater::check against a local HTTPS server. A test sets the routes, passes a list of
 * endpoints and judges the offer, the error or the requests the server recorded. Endpoints are
 * tried in order: an unsuccessful status, a transport failure or an incomplete manifest moves on
 * to the next, while a 204 or a body that is not JSON ends the search. The program must lie in an
 * app folder, or the check fails before it sends a request, so the fixture builds one.
 */
#include <gtest/gtest.h>

#include "common/temp_dir.h"
#include "test_support.h"
#include "updater/updater.h"

namespace daon::updater {
namespace {

using test::TempDir;
using testing::HttpsServer;
using testing::Route;

// In order of preference: the key for the app folder comes before the general one.
const std::vector<std::string> kKeys = {"linux-x86_64-app", "linux-x86_64"};

// The dynamic form has one url and signature at the top level instead of a platforms object. The
// tests here do not download from the url.
std::string dynamic_manifest(std::string_view version) {
  return Json{{"version", version},
              {"notes", "새 기능"},
              {"pub_date", "2024-05-01T12:30:00.250+09:00"},
              {"url", "https://127.0.0.1:1/app.tar.gz"},
              {"signature", "c2ln"}}
      .dump();
}

class CheckTest : public ::testing::Test {
 protected:
  UpdaterConfig config(std::vector<std::string> endpoints) const {
    UpdaterConfig result;
    result.endpoints = std::move(endpoints);
    // An offer is found with this text as the key, so checking for an update does not depend on a
    // usable key.
    result.public_key = "unused";
    result.current_version = "0.1.3";
    result.platform_keys = kKeys;
    // Runs again for each config in the same folder, so make_bundle has to cope with a bundle that
    // is already there.
    result.executable_path = testing::make_bundle(dir_ / "DaonGyeol");
    // Trusts the authority behind the test server's certificate; without it the connection is
    // refused.
    result.ca_file = testing::test_certificates().ca_file;
    return result;
  }

  // Errors from create() and from check() come back the same way, so a test can expect either
  // without knowing which step failed.
  Result<std::optional<UpdateOffer>> check(std::vector<std::string> endpoints,
                                           std::string current_version = "0.1.3") const {
    auto settings = config(std::move(endpoints));
    settings.current_version = std::move(current_version);
    auto updater = Updater::create(settings);
    if (!updater) return fail(updater.error());
    return updater->check();
  }

  std::optional<UpdateOffer> offer_from(std::vector<std::string> endpoints,
                                        std::string current_version = "0.1.3") const {
    auto result = check(std::move(endpoints), std::move(current_version));
    EXPECT_TRUE(result) << result.error();
    // A failed check has been recorded by the line above and is then returned as no offer, so the
    // caller can go on without touching a missing value.
    return result.value_or(std::nullopt);
  }

  std::string error_from(std::vector<std::string> endpoints,
                         std::string current_version = "0.1.3") const {
    auto result = check(std::move(endpoints), std::move(current_version));
    EXPECT_FALSE(result);
    // An unexpected success gives an empty text, as there is no error to read.
    return result ? std::string() : result.error();
  }

  TempDir dir_;
  HttpsServer server_;
};

TEST_F(CheckTest, OffersALaterReleaseOfTheDynamicForm) {
  std::string manifest = dynamic_manifest("v0.2.0");
  server_.set_routes({{"/daongyeol/latest.json", Route{200, manifest}}});
  auto offer = offer_from({server_.url("/daongyeol/latest.json")});
  ASSERT_TRUE(offer);
  EXPECT_EQ(offer->current_version, "0.1.3");
  // The leading "v" of the manifest's version is dropped, and the date below loses the last zero
  // of its fraction. The raw JSON keeps both as they were sent.
  EXPECT_EQ(offer->version, "0.2.0");
  EXPECT_EQ(offer->date, "2024-05-01T12:30:00.25+09:00");
  EXPECT_EQ(offer->body, "새 기능");
  EXPECT_EQ(offer->raw_json, Json::parse(manifest));
  EXPECT_EQ(offer->file.url, "https://127.0.0.1:1/app.tar.gz");
  EXPECT_EQ(offer->file.signature, "c2ln");

  auto requests = server_.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0]["path"], "/daongyeol/latest.json");
  EXPECT_EQ(requests[0]["headers"]["Accept"], "application/json");
  EXPECT_EQ(requests[0]["headers"]["User-Agent"], updater_user_agent());
  EXPECT_EQ(updater_user_agent(), "daongyeol-updater/0.1.3");
}

TEST_F(CheckTest, DecidesByVersionOrder) {
  struct Case {
    std::string_view manifest_version;
    std::string current;
    bool offered;
  };
  // A pre-release comes before its release, so 1.2.0-beta is not offered to 1.2.0. Numeric parts
  // compare as numbers: beta.2 is older than beta.11, although it would sort after it as text.
  for (const auto& [manifest_version, current, offered] : std::initializer_list<Case>{
           {"0.1.3", "0.1.3", false},
           {"v0.1.3", "0.1.3", false},
           {"0.1.2", "0.1.3", false},
           {"0.1.4", "0.1.3", true},
           {"1.2.0-beta", "1.2.0", false},
           {"1.2.0", "1.2.0-beta", true},
           {"1.2.0-beta.2", "1.2.0-beta.11", false},
       }) {
    server_.set_routes({{"/latest.json", Route{200, dynamic_manifest(manifest_version)}}});
    auto offer = offer_from({server_.url("/latest.json")}, current);
    EXPECT_EQ(offer.has_value(), offered) << manifest_version << " against " << current;
  }
}

TEST_F(CheckTest, StaticFormUsesThePlatformKeysInOrder) {
  // The general key is listed first in the manifest, yet the app key must win, because the order
  // comes from the config.
  Json manifest = {{"version", "0.2.0"},
                   {"platforms",
                    {{"linux-x86_64", {{"url", "https://x.test/plain"}, {"signature", "p"}}},
                     {"linux-x86_64-app", {{"url", "https://x.test/app"}, {"signature", "a"}}}}}};
  server_.set_routes({{"/latest.json", Route{200, manifest.dump()}}});
  auto offer = offer_from({server_.url("/latest.json")});
  ASSERT_TRUE(offer);
  EXPECT_EQ(offer->file.url, "https://x.test/app");
  // The date is optional, and so are the notes, which this manifest also leaves out.
  EXPECT_FALSE(offer->date);

  // With the preferred key gone, the next one in the config is used.
  manifest["platforms"].erase("linux-x86_64-app");
  server_.set_routes({{"/latest.json", Route{200, manifest.dump()}}});
  offer = offer_from({server_.url("/latest.json")});
  ASSERT_TRUE(offer);
  EXPECT_EQ(offer->file.url, "https://x.test/plain");
}

TEST_F(CheckTest, AReleaseWithoutThisPlatformFailsEvenWhenNotLater) {
  // Version 0.1.0 is older than 0.1.3 and would mean no update, but the platform is looked up
  // first and its absence is an error.
  Json manifest = {
      {"version", "0.1.0"},
      {"platforms", {{"darwin-aarch64", {{"url", "https://x.test/mac"}, {"signature", "m"}}}}}};
  server_.set_routes({{"/latest.json", Route{200, manifest.dump()}}});
  EXPECT_EQ(error_from({server_.url("/latest.json")}),
            "None of the fallback platforms `[\"linux-x86_64-app\", \"linux-x86_64\"]` were "
            "found in the response `platforms` object");
}

TEST_F(CheckTest, NoContentMeansNoUpdateAndEndsTheSearch) {
  server_.set_routes({{"/none", Route{204, ""}}, {"/good", Route{200, dynamic_manifest("9.0.0")}}});
  auto result = check({server_.url("/none"), server_.url("/good")});
  ASSERT_TRUE(result) << result.error();
  // The check succeeded with an empty offer. The single request shows that /good was not asked.
  EXPECT_FALSE(*result);
  EXPECT_EQ(server_.requests().size(), 1u);
}

TEST_F(CheckTest, UnsuccessfulStatusesMoveOnWithoutAnError) {
  server_.set_routes(
      {{"/good", Route{200, dynamic_manifest("9.0.0")}}, {"/broken", Route{500, "oops"}}});
  auto offer = offer_from({server_.url("/missing"), server_.url("/broken"), server_.url("/good")});
  ASSERT_TRUE(offer);
  EXPECT_EQ(offer->version, "9.0.0");

  // A bad status leaves no error behind, so when nothing else happened the general message is
  // given.
  EXPECT_EQ(error_from({server_.url("/missing"), server_.url("/broken")}),
            "Could not fetch a valid release JSON from the remote");
}

TEST_F(CheckTest, TransportFailuresMoveOnAndAreReportedWhenNothingElseWorks) {
  // Nothing listens on this port, so the connection fails before any HTTP is spoken.
  std::string refused = "https://127.0.0.1:" + std::to_string(testing::closed_port()) + "/x.json";
  server_.set_routes({{"/good", Route{200, dynamic_manifest("9.0.0")}}});
  auto offer = offer_from({refused, server_.url("/good")});
  ASSERT_TRUE(offer);

  std::string error = error_from({refused});
  EXPECT_TRUE(error.starts_with("error sending request for url (" + refused + "): ")) << error;

  // A later unsuccessful status does not replace the remembered transport error.
  error = error_from({refused, server_.url("/missing")});
  EXPECT_TRUE(error.starts_with("error sending request for url (" + refused + "): ")) << error;
}

TEST_F(CheckTest, CertificatesAndHostNamesAreChecked) {
  server_.set_routes({{"/good", Route{200, dynamic_manifest("9.0.0")}}});
  auto settings = config({server_.url("/good")});
  settings.ca_file.reset();  // the system's trust: the test authority is unknown there
  auto updater = Updater::create(settings);
  ASSERT_TRUE(updater);
  auto result = updater->check();
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().starts_with("error sending request for url (")) << result.error();

  // The certificate names 127.0.0.1 and localhost, not 127.0.0.2.
  HttpsServer other_address("127.0.0.2");
  other_address.set_routes({{"/good", Route{200, dynamic_manifest("9.0.0")}}});
  std::string error = error_from({other_address.url("/good")});
  EXPECT_TRUE(error.starts_with("error sending request for url (")) << error;
  // The message has to name the mismatch of names, so that some other connection failure does not
  // pass for it.
  EXPECT_NE(error.find("subject name"), std::string::npos) << error;
  // The handshake fails before a request is sent, so the server has seen none.
  EXPECT_TRUE(other_address.requests().empty());

  // The first server is reached under the other name in its certificate, which shows that the name
  // decides and not the address.
  EXPECT_TRUE(offer_from({server_.url("/good", "localhost")}));
}

TEST_F(CheckTest, InvalidJsonFailsAtOnce) {
  // Both bodies arrive with status 200. That counts as an answer, so the search ends there even
  // though /good would have worked.
  server_.set_routes({{"/bad", Route{200, "{\"version\": "}},
                      {"/empty", Route{200, ""}},
                      {"/good", Route{200, dynamic_manifest("9.0.0")}}});
  std::string error = error_from({server_.url("/bad"), server_.url("/good")});
  EXPECT_TRUE(error.starts_with("error decoding response body: ")) << error;
  EXPECT_EQ(server_.requests().size(), 1u);

  error = error_from({server_.url("/empty"), server_.url("/good")});
  EXPECT_TRUE(error.starts_with("error decoding response body: ")) << error;
}

TEST_F(CheckTest, AnInvalidManifestIsForgottenWhenALaterEndpointAnswers) {
  server_.set_routes(
      {{"/unsigned", Route{200, R"({"version": "9.0.0", "url": "https://x.test/a"})"}},
       {"/good", Route{200, dynamic_manifest("9.0.0")}}});
  EXPECT_TRUE(offer_from({server_.url("/unsigned"), server_.url("/good")}));
  // The manifest is valid JSON without a signature. Its error is remembered, and the later
  // unsuccessful status does not replace it.
  EXPECT_EQ(error_from({server_.url("/unsigned"), server_.url("/missing")}),
            "the `signature` field was not set on the updater response");
}

TEST_F(CheckTest, BodiesWithoutLengthAndRedirectsAreRead) {
  // The body is sent without a Content-Length, so the client has to read until the end of the
  // response.
  Route unsized{200, dynamic_manifest("9.0.0")};
  unsized.content_length = "none";
  Route moved{302, ""};
  // A relative address, which has to be resolved against the url that was asked.
  moved.headers["Location"] = "/unsized";
  server_.set_routes({{"/unsized", unsized}, {"/moved", moved}});
  auto offer = offer_from({server_.url("/unsized")});
  ASSERT_TRUE(offer);
  EXPECT_EQ(offer->version, "9.0.0");
  EXPECT_TRUE(offer_from({server_.url("/moved")}));
}

TEST_F(CheckTest, ConfigurationAndInstallationProblemsComeFirst) {
  EXPECT_EQ(error_from({}), "Updater does not have any endpoints set.");

  auto settings = config({server_.url("/good")});
  settings.executable_path = "/usr/bin/daongyeol";
  // Creating the updater works with a program outside an app folder; the problem comes up in
  // check(), before any request.
  auto updater = Updater::create(settings);
  ASSERT_TRUE(updater);
  auto result = updater->check();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "Failed to determine updater package extract path.");
  EXPECT_TRUE(server_.requests().empty());
}

TEST(UpdaterConfigTest, RefusesEndpointsThatAreNotHttps) {
  for (std::string endpoint :
       {"http://127.0.0.1/latest.json", "ftp://127.0.0.1/latest.json", "file:///tmp/latest.json"}) {
    UpdaterConfig config;
    // One bad endpoint is enough to refuse the whole config, even after a good one.
    config.endpoints = {"https://127.0.0.1/a.json", endpoint};
    config.current_version = "0.1.3";
    auto updater = Updater::create(config);
    ASSERT_FALSE(updater) << endpoint;
    EXPECT_EQ(updater.error(),
              "The configured updater endpoint must use a secure protocol like `https`.");
  }
  UpdaterConfig config;
  // The scheme is compared without regard to case.
  config.endpoints = {"HTTPS://127.0.0.1/a.json"};
  config.current_version = "0.1.3";
  EXPECT_TRUE(Updater::create(config));

  // The current version is parsed when the updater is created, so an incomplete one fails there
  // and not at the first check.
  config.current_version = "0.1";
  auto updater = Updater::create(config);
  ASSERT_FALSE(updater);
  EXPECT_EQ(updater.error(),
            "invalid current version `0.1`: unexpected end of input while parsing minor version "
            "number");
}

TEST(UpdaterConfigTest, PlatformKeysNameThisBuild) {
  auto keys = build_platform_keys();
  ASSERT_EQ(keys.size(), 2u);
  // The keys come in the same order as in kKeys: the app key first, then the general one it is
  // built from.
  EXPECT_EQ(keys[0], keys[1] + "-app");
#if defined(__linux__) && defined(__x86_64__)
  EXPECT_EQ(keys[1], "linux-x86_64");
#endif
}

}  // namespace
}  // namespace daon::updater
