#include "updater/bundle_path.h"

#include <gtest/gtest.h>

namespace daon::updater {
namespace {

TEST(BundlePathTest, TheFolderAboveContentsMacOS) {
  struct Case {
    std::string_view executable;
    std::string_view bundle;
  };
  for (const auto& [executable, bundle] : std::initializer_list<Case>{
           {"/Applications/DaonGyeol.app/Contents/MacOS/daongyeol", "/Applications/DaonGyeol.app"},
           {"/opt//DaonGyeol.app/./Contents/MacOS/daongyeol", "/opt/DaonGyeol.app"},
           {"/DaonGyeol.app/Contents/MacOS/daongyeol", "/DaonGyeol.app"},
       }) {
    auto result = installed_bundle_path(executable);
    ASSERT_TRUE(result) << executable;
    EXPECT_EQ(*result, bundle);
  }
}

TEST(BundlePathTest, AnythingElseHasNoBundle) {
  for (std::string_view executable :
       {"/usr/bin/daongyeol", "", "daongyeol", "DaonGyeol.app/Contents/MacOS/daongyeol",
        "/Contents/MacOS/daongyeol", "/a/Contents/MacOS", "/a/Contents/MacOS/sub/daongyeol",
        "/a/Contents/MacOSX/daongyeol", "/a/contents/macos/daongyeol",
        "/a/../Contents/MacOS/daongyeol"}) {
    auto result = installed_bundle_path(executable);
    ASSERT_FALSE(result) << executable;
    EXPECT_EQ(result.error(), "Failed to determine updater package extract path.");
  }
}

}  // namespace
}  // namespace daon::updater
