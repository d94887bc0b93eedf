/*
 * Checks the files served to the settings page and the separate tray icon. Page assets are looked
 * up by path, and a path that is not known gives a null pointer. The tests compare types and
 * opening bytes, follow the script imports from /main.js to see that each target is served, and
 * read the image sizes straight from the PNG headers.
 */
#include "ui/assets.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <regex>
#include <set>
#include <string_view>
#include <vector>

namespace {

struct ServedAsset {
  std::string_view path;
  std::string_view mime_type;
  std::string_view starts_with;
};

// Just the opening bytes are compared, so later edits to a file do not matter, but a change to its
// first line has to be repeated here.
constexpr ServedAsset kServed[] = {
    {"/index.html", "text/html", "<!doctype html>"},
    {"/main.js", "text/javascript", "// The settings page"},
    {"/page/bridge.js", "text/javascript", "// The bridge"},
    {"/styles.css", "text/css", ":root {"},
    {"/daongyeol_img.png", "image/png", "\x89PNG\r\n\x1a\n"},
};

// The caller must make sure that four bytes exist at the offset. The cast keeps bytes above 0x7F
// from being sign-extended; 00 00 02 01 gives 2 * 256 + 1 = 513.
std::uint32_t big_endian_u32(std::string_view bytes, std::size_t offset) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    value = (value << 8) | static_cast<unsigned char>(bytes[offset + i]);
  }
  return value;
}

TEST(PageAssets, ServesEachPageAssetWithItsMimeTypeAndContent) {
  for (const ServedAsset& expected : kServed) {
    SCOPED_TRACE(std::string(expected.path));
    const daon::ui::Asset* asset = daon::ui::find_page_asset(expected.path);
    ASSERT_NE(asset, nullptr);
    EXPECT_EQ(asset->path, expected.path);
    EXPECT_EQ(asset->mime_type, expected.mime_type);
    EXPECT_TRUE(asset->bytes.starts_with(expected.starts_with));
  }
}

TEST(PageAssets, FindsNothingElse) {
  // The match is exact: no query, fragment, change of case, extra slash or dot segment is
  // tolerated. The tray icon is not reachable as a page asset either.
  constexpr std::string_view kRefused[] = {
      "",          "/",           "index.html",      "/index.html?x", "/index.html#top", "/INDEX.HTML",
      "/../x",     "/./main.js",  "//main.js",       "/tray-icon.png", "/bridge.js",     "/art/brand.svg",
      "/main.js/", "/styles.css ", "/daongyeol_img", "/CMakeLists.txt", "/page",          "/page/",
      "/page/../main.js", "/page/bridge.js.map",
  };
  for (std::string_view path : kRefused) {
    EXPECT_EQ(daon::ui::find_page_asset(path), nullptr) << "path: \"" << path << '"';
  }
}

// The page's scripts import each other; a module left out of the build would leave the window blank.
TEST(PageAssets, EveryModuleThePageImportsIsServed) {
  // Follows double-quoted imports that start with "./"; the captured part is the path after that.
  const std::regex import_from(R"re(from "\./([a-z_/]+\.js)")re");
  std::vector<std::string> pending = {"/main.js"};
  std::set<std::string> seen;
  while (!pending.empty()) {
    std::string path = pending.back();
    pending.pop_back();
    // A module already seen is skipped, so scripts that import each other do not keep the loop
    // running.
    if (!seen.insert(path).second) continue;
    const daon::ui::Asset* asset = daon::ui::find_page_asset(path);
    ASSERT_NE(asset, nullptr) << path;
    // The folder keeps its final slash: an import of "./x.js" in /page/bridge.js leads to
    // /page/x.js.
    std::string folder = path.substr(0, path.rfind('/') + 1);
    // The iterator refers into this string, so it must outlive the loop.
    std::string source(asset->bytes);
    for (std::sregex_iterator it(source.begin(), source.end(), import_from), end; it != end; ++it) {
      pending.push_back(folder + (*it)[1].str());
    }
  }
  // Without this, a pattern that matched nothing would pass after looking at /main.js alone.
  EXPECT_GT(seen.size(), 5u);
}

TEST(PageAssets, BrandImageIsA513SquareRgbaPng) {
  const daon::ui::Asset* image = daon::ui::find_page_asset("/daongyeol_img.png");
  ASSERT_NE(image, nullptr);
  // The header fields read below end at byte 25. The chunk type starts at 12, after the 8-byte
  // signature and a 4-byte length, followed by width at 16 and height at 20.
  ASSERT_GT(image->bytes.size(), 26u);
  EXPECT_EQ(image->bytes.substr(12, 4), "IHDR");
  EXPECT_EQ(big_endian_u32(image->bytes, 16), 513u);
  EXPECT_EQ(big_endian_u32(image->bytes, 20), 513u);
  EXPECT_EQ(image->bytes[24], 8);  // bit depth
  EXPECT_EQ(image->bytes[25], 6);  // colour type: RGBA
}

TEST(TrayIcon, IsA64SquareRgbaPng) {
  const std::string_view png = daon::ui::tray_icon_png();
  ASSERT_GT(png.size(), 26u);
  EXPECT_TRUE(png.starts_with("\x89PNG\r\n\x1a\n"));
  EXPECT_EQ(png.substr(12, 4), "IHDR");
  EXPECT_EQ(big_endian_u32(png, 16), 64u);
  EXPECT_EQ(big_endian_u32(png, 20), 64u);
  EXPECT_EQ(png[25], 6);
}

}  // namespace
