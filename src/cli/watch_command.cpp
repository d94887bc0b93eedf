#include <cstdio>

#include "cli/cli.h"

namespace daon::cli {

int run_watch(const Arguments&) {
  std::fputs("daongyeol-cli watch: not built yet\n", stderr);
  return 2;
}

}  // namespace daon::cli
