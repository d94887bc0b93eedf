#include "common/bindfs_mount.h"

#include <chrono>
#include <exception>
#include <vector>

#include "common/eventually.h"
#include "common/run_program.h"
#include "common/file_helpers.h"

namespace daon::test {

namespace {

using namespace std::chrono_literals;

// The program's exit status, or -1 when it could not start.
int run_quietly(const std::vector<std::string>& arguments) {
  try {
    return run_program(arguments).status;
  } catch (const std::exception&) {
    return -1;
  }
}

}  // namespace

BindfsMount::BindfsMount(const std::string& behind, const std::string& at) : at_(at) {
  if (!exists("/dev/fuse")) {
    why_not_ = "/dev/fuse is missing";
  } else if (run_quietly({"bindfs", "--version"}) != 0) {
    why_not_ = "bindfs is not installed (scripts/install-deps)";
  } else if (run_quietly({"bindfs", behind, at}) != 0) {
    why_not_ = "bindfs could not mount " + behind + " (no FUSE permission here?)";
  } else {
    mounted_ = true;
  }
}

BindfsMount::~BindfsMount() {
  if (!mounted_) return;
  // A mount still busy for a moment (a watcher just let go of it) is retried, then detached.
  const bool unmounted =
      eventually([&] { return run_quietly({"fusermount", "-u", at_}) == 0; }, 10s);
  if (!unmounted) run_quietly({"fusermount", "-u", "-z", at_});
}

}  // namespace daon::test
