#include <cstdio>

#include "cli/cli.h"

namespace daon::cli {

int run_normalize(const Arguments&) {
  std::fputs("daongyeol-cli normalize: not built yet\n", stderr);
  return 2;
}

}  // namespace daon::cli
