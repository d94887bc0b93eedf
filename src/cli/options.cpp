/*
 * Splits a subcommand's arguments into operands, flags and valued options, and reads the values
 * that have a fixed form. Each subcommand passes in the names it accepts, and short letters are
 * first turned into long names, so the rest of the program deals with long names only. Errors are
 * returned as text for the caller to print.
 */
#include "cli/options.h"

#include <fmt/format.h>

#include <charconv>
#include <cstdlib>
#include <optional>

#include "cli/progress_bar.h"

namespace daon::cli {

namespace {

// An empty result marks a letter that stands for nothing.
std::string_view long_name_of(char short_flag) {
  switch (short_flag) {
    case 'h':
      return "--help";
    case 'n':
      return "--dry-run";
    case 'q':
      return "--quiet";
    case 'v':
      return "--verbose";
    case 'k':
      return "--keep-going";
    default:
      return {};
  }
}

// "-nq" as its long flags, when every letter stands for an accepted flag.
std::optional<std::vector<std::string_view>> short_flags(
    std::string_view arg, const std::set<std::string_view>& flag_names) {
  // Needs a single dash and at least one letter. A bundle is taken whole or not at all: if the x
  // of "-nx" is unknown, n is not set either and the argument is reported as an unknown option.
  if (arg.size() < 2 || arg[0] != '-' || arg[1] == '-') return std::nullopt;
  std::vector<std::string_view> names;
  for (char letter : arg.substr(1)) {
    const std::string_view name = long_name_of(letter);
    if (name.empty() || !flag_names.contains(name)) return std::nullopt;
    names.push_back(name);
  }
  return names;
}

}  // namespace

Result<ParsedOptions> parse_options(const Arguments& args,
                                    const std::set<std::string_view>& flag_names,
                                    const std::set<std::string_view>& value_names) {
  ParsedOptions parsed;
  bool options_ended = false;
  for (size_t index = 0; index < args.size(); ++index) {
    const std::string& arg = args[index];
    // A lone "-" and an empty argument are shorter than two characters and so count as operands.
    if (options_ended || arg.size() < 2 || arg[0] != '-') {
      parsed.operands.push_back(arg);
      continue;
    }
    if (arg == "--") {
      options_ended = true;
      continue;
    }
    if (auto letters = short_flags(arg, flag_names)) {
      for (auto name : *letters) parsed.flags.insert(std::string(name));
      continue;
    }
    // Without "=" the position is npos and the name is the whole argument. "--wait-ms=5" splits
    // into "--wait-ms" and "5"; a flag given with "=" is refused.
    const size_t equals = arg.find('=');
    const std::string name = arg.substr(0, equals);
    if (flag_names.contains(name) && equals == std::string::npos) {
      parsed.flags.insert(name);
    } else if (value_names.contains(name)) {
      if (equals != std::string::npos) {
        // A repeated option overwrites the earlier value, so the last one counts.
        parsed.values[name] = arg.substr(equals + 1);
      } else if (index + 1 < args.size()) {
        // Takes the next argument as the value even if it begins with a dash, and steps over it so
        // that it is not read again.
        parsed.values[name] = args[++index];
      } else {
        return fail(fmt::format("option {} needs a value", name));
      }
    } else {
      return fail(fmt::format("unknown option {}", arg));
    }
  }
  return parsed;
}

Result<uint64_t> parse_count(std::string_view option, std::string_view text) {
  uint64_t value = 0;
  const char* end = text.data() + text.size();
  auto [stop, error] = std::from_chars(text.data(), end, value);
  // Requiring the parse to stop at the end refuses "12ms"; the error code catches numbers too
  // large for 64 bits.
  if (text.empty() || text.front() == '-' || text.front() == '+' || error != std::errc() ||
      stop != end) {
    return fail(
        fmt::format("option {} needs a whole number of milliseconds, not '{}'", option, text));
  }
  return value;
}

Result<ColorChoice> parse_color_choice(const ParsedOptions& options) {
  auto given = options.values.find("--color");
  if (given == options.values.end() || given->second == "auto") return ColorChoice::automatic;
  if (given->second == "always") return ColorChoice::always;
  if (given->second == "never") return ColorChoice::never;
  return fail(fmt::format("option --color takes auto, always or never, not '{}'", given->second));
}

bool use_color(ColorChoice choice, std::FILE* stream) {
  // The order matters: an explicit always or never beats the environment, and the stream is asked
  // only when neither NO_COLOR nor a dumb terminal rules colour out.
  if (choice != ColorChoice::automatic) return choice == ColorChoice::always;
  const char* no_color = std::getenv("NO_COLOR");
  if (no_color != nullptr && *no_color != '\0') return false;
  const char* term = std::getenv("TERM");
  if (term != nullptr && std::string_view(term) == "dumb") return false;
  return is_terminal(stream);
}

}  // namespace daon::cli
