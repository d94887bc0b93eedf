#include "holder.h"

#include <gtest/gtest.h>

#include <vector>

#include "common/eventually.h"
#include "engine/settle/open_objects.h"
#include "support/fs.h"

namespace daon::test {

namespace {

std::vector<std::string> holding_command(const std::string& path, Holder::How how) {
  if (how == Holder::How::open) return {"sh", "-c", "exec sleep 600 < \"$0\"", path};
  return {"sh", "-c", "cd \"$0\" && exec sleep 600", path};
}

}  // namespace

Holder::Holder(const std::string& path, How how) : process_(holding_command(path, how)) {
  auto info = fs::stat_path(path, fs::Links::follow);
  EXPECT_TRUE(info.has_value());
  // Seen in use once its descriptor or working folder is there to be found.
  EXPECT_TRUE(eventually([&] { return engine::OpenObjects::take().contains(*info); }));
}

}  // namespace daon::test
