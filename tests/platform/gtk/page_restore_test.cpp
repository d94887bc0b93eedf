#include "platform/gtk/page_restore.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace daon::gtk {
namespace {

TEST(PageRestore, KeepsTheTabAndFolderTextsAsInertJson) {
  struct Case {
    std::string page_state;
    std::string script;
  };
  const std::vector<Case> cases = {
      {R"({"tab":"folders","folder":"/srv/share"})",
       R"(window.daongyeolRestore = {"tab":"folders","folder":"/srv/share"};)"},
      // A folder name is the user's: quotes, a closing script tag and line separators stay text.
      {R"({"tab":"folders","folder":"/x\"</script>\u2028y"})",
       R"(window.daongyeolRestore = {"tab":"folders","folder":"/x\"</script>\u2028y"};)"},
      {"{\"folder\":\"/\xed\x95\x9c\xea\xb8\x80\"}",
       R"(window.daongyeolRestore = {"folder":"/\ud55c\uae00"};)"},
      {R"({"tab":1,"folder":null,"other":"dropped"})", "window.daongyeolRestore = {};"},
      {"null", ""},
      {"", ""},
      {"[1,2]", ""},
      {"not json", ""},
  };
  for (const auto& [page_state, script] : cases) {
    EXPECT_EQ(page_restore_script(page_state), script) << page_state;
  }
}

// A run under way when the page is made (a tray pass started while the window was away) comes
// with its last progress, names included, so that the new page shows its progress box.
TEST(PageRestore, CarriesTheProgressOfARunUnderWay) {
  const Json progress = {{"phase", "item"},      {"scope", "saved-folders"},
                         {"completed", 3},       {"total", 9},
                         {"status", "success"},  {"currentName", "\"</script>"},
                         {"finalName", nullptr}, {"reason", nullptr}};
  EXPECT_EQ(page_restore_script("", progress),
            R"(window.daongyeolRestore = {"progress":{"phase":"item","scope":"saved-folders",)"
            R"("completed":3,"total":9,"status":"success","currentName":"\"</script>",)"
            R"("finalName":null,"reason":null}};)");
  EXPECT_EQ(page_restore_script(R"({"tab":"logs"})", Json{{"phase", "started"}}),
            R"(window.daongyeolRestore = {"tab":"logs","progress":{"phase":"started"}};)");
}

}  // namespace
}  // namespace daon::gtk
