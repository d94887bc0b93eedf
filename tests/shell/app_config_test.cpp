/*
 * Checks how build settings become the app configuration and how that becomes the updater's
 * settings. build_app_config uses the values of the running build, while make_app_config takes
 * settings made by hand, so bad values can be tried one at a time. An absent update key passes the
 * first step and is reported only by updater_config.
 */
#include <gtest/gtest.h>

#include "shell/app_config.h"
#include "shell/update_settings.h"

namespace daon::shell {
namespace {

TEST(AppConfig, CarriesTheFixedValues) {
  auto config = build_app_config();
  ASSERT_TRUE(config) << config.error();
  EXPECT_EQ(config->product_name, "다온결");
  EXPECT_EQ(config->version, "0.1.3");
  EXPECT_EQ(config->identifier, "com.daongyeol.desktop");
  EXPECT_EQ(config->window.label, "main");
  EXPECT_EQ(config->window.title, "다온결");
  EXPECT_EQ(config->window.page, "index.html");
  EXPECT_EQ(config->window.width, 560);
  EXPECT_EQ(config->window.height, 500);
  EXPECT_EQ(config->window.min_width, 500);
  EXPECT_EQ(config->window.min_height, 420);
  ASSERT_EQ(config->update.endpoints.size(), 1u);
  // rfind from position 0 can match only at the start, so this is a prefix test. The host between
  // the scheme and the path is left open.
  EXPECT_EQ(config->update.endpoints[0].rfind("https://", 0), 0u);
  EXPECT_TRUE(config->update.endpoints[0].ends_with("/daongyeol/latest.json"));
  EXPECT_EQ(config->website.rfind("https://", 0), 0u);
}

TEST(AppConfig, PlatformKeysNameThisBuild) {
  auto config = build_app_config();
  ASSERT_TRUE(config);
#if defined(__linux__) && defined(__x86_64__)
  EXPECT_EQ(config->build.platform_keys(),
            (std::vector<std::string>{"linux-x86_64-app", "linux-x86_64"}));
#endif
  // A target filled in by hand gives the same keys on every machine. The order counts: the key
  // ending in "-app" comes first, then the plain system and processor pair.
  EXPECT_EQ((BuildTarget{"darwin", "aarch64"}.platform_keys()),
            (std::vector<std::string>{"darwin-aarch64-app", "darwin-aarch64"}));
}

TEST(AppConfig, BuildSettingsAreChecked) {
  // Every field here is valid, including a host with a port and a key of exactly 152 characters.
  // The cases below each start from a copy of it.
  const BuildSettings good{"0.1.3", "127.0.0.1:8443", std::string(152, 'A'),
                           "https://example.org/daongyeol", "linux", "x86_64"};
  auto config = make_app_config(good);
  ASSERT_TRUE(config) << config.error();
  EXPECT_EQ(config->update.endpoints[0], "https://127.0.0.1:8443/daongyeol/latest.json");
  EXPECT_EQ(config->update.public_key, std::string(152, 'A'));

  BuildSettings no_key = good;
  // An empty key is accepted at this step, although a key of 151 characters is refused below.
  no_key.update_public_key = "";
  EXPECT_TRUE(make_app_config(no_key)) << "a build without a key runs; its updates report it";

  struct Case {
    BuildSettings settings;
    std::string error;
  };
  // Copies the good settings and changes one field, so an error can come only from that field.
  auto with = [&](auto change) {
    BuildSettings settings = good;
    change(settings);
    return settings;
  };
  const std::vector<Case> cases = {
      {with([](auto& s) { s.update_host = "evil.example/path?"; }),
       "invalid update host in the build settings: evil.example/path?"},
      {with([](auto& s) { s.update_host = ""; }), "invalid update host in the build settings: "},
      {with([](auto& s) { s.update_public_key = std::string(151, 'A'); }),
       "invalid update public key in the build settings"},
      {with([](auto& s) { s.update_public_key = std::string(151, 'A') + "!"; }),
       "invalid update public key in the build settings"},
      {with([](auto& s) { s.website = "http://example.org"; }),
       "invalid web site address in the build settings: http://example.org"},
      {with([](auto& s) { s.website = "https://"; }),
       "invalid web site address in the build settings: https://"},
  };
  for (const auto& c : cases) EXPECT_EQ(make_app_config(c.settings).error(), c.error);
}

TEST(AppConfig, GivesTheUpdaterItsSettings) {
  const BuildSettings settings{"0.1.3", "127.0.0.1:8443", std::string(152, 'A'),
                               "https://example.org", "linux", "x86_64"};
  auto updates = updater_config(*make_app_config(settings));
  ASSERT_TRUE(updates) << updates.error();
  EXPECT_EQ(updates->endpoints,
            std::vector<std::string>{"https://127.0.0.1:8443/daongyeol/latest.json"});
  EXPECT_EQ(updates->public_key, std::string(152, 'A'));
  EXPECT_EQ(updates->current_version, "0.1.3");
  // The keys are derived from the system and processor fields: "linux" and "x86_64" give both
  // entries.
  EXPECT_EQ(updates->platform_keys,
            (std::vector<std::string>{"linux-x86_64-app", "linux-x86_64"}));

  // The same settings without a key still make a configuration; the error appears only when the
  // updater asks for its part.
  BuildSettings keyless = settings;
  keyless.update_public_key.clear();
  EXPECT_EQ(updater_config(*make_app_config(keyless)).error(), kNoUpdateKeyText);
}

}  // namespace
}  // namespace daon::shell
