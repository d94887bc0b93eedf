#pragma once

#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "cli/cli.h"
#include "support/expected.h"

namespace daon::cli {

// A subcommand's arguments: the operands, the flags given and the options with their values.
struct ParsedOptions {
  std::vector<std::string> operands;
  std::set<std::string, std::less<>> flags;
  std::map<std::string, std::string, std::less<>> values;

  bool has(std::string_view flag) const { return flags.contains(flag); }
};

// Accepts the named flags and valued options ("--name VALUE" or "--name=VALUE"); "--" ends the
// options. Fails with a usage message for anything else.
Result<ParsedOptions> parse_options(const Arguments& args,
                                    const std::set<std::string_view>& flag_names,
                                    const std::set<std::string_view>& value_names);

// A decimal count without sign, fraction or exponent.
Result<uint64_t> parse_count(std::string_view option, std::string_view text);

}  // namespace daon::cli
