#pragma once

#include <cstdint>
#include <cstdio>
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
// options. The common short flags stand for their long names where the long name is accepted
// (-h --help, -n --dry-run, -q --quiet, -v --verbose, -k --keep-going), also bundled ("-nq").
// Fails with a usage message for anything else.
Result<ParsedOptions> parse_options(const Arguments& args,
                                    const std::set<std::string_view>& flag_names,
                                    const std::set<std::string_view>& value_names);

// A decimal count without sign, fraction or exponent.
Result<uint64_t> parse_count(std::string_view option, std::string_view text);

// Whether to colour what goes to a stream: "--color=auto|always|never"; auto colours a terminal
// unless NO_COLOR is set to something.
enum class ColorChoice { automatic, always, never };
Result<ColorChoice> parse_color_choice(const ParsedOptions& options);
bool use_color(ColorChoice choice, std::FILE* stream);

}  // namespace daon::cli
