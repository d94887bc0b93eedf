#pragma once

#include <string>
#include <vector>

namespace daon::cli {

using Arguments = std::vector<std::string>;

// Each subcommand takes the arguments after its own name and returns the exit status.
int run_invoke(const Arguments& args);
int run_scan(const Arguments& args);
int run_normalize(const Arguments& args);
int run_watch(const Arguments& args);
int run_folders(const Arguments& args);
int run_config(const Arguments& args);

}  // namespace daon::cli
