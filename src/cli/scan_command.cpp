#include <cstdio>

#include "cli/cli.h"

namespace daon::cli {

int run_scan(const Arguments&) {
  std::fputs("daongyeol-cli scan: not built yet\n", stderr);
  return 2;
}

}  // namespace daon::cli
