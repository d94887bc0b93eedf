#include "cli/options.h"

#include <charconv>

#include <fmt/format.h>

namespace daon::cli {

Result<ParsedOptions> parse_options(const Arguments& args,
                                    const std::set<std::string_view>& flag_names,
                                    const std::set<std::string_view>& value_names) {
  ParsedOptions parsed;
  bool options_ended = false;
  for (size_t index = 0; index < args.size(); ++index) {
    const std::string& arg = args[index];
    if (options_ended || arg.size() < 2 || arg[0] != '-') {
      parsed.operands.push_back(arg);
      continue;
    }
    if (arg == "--") {
      options_ended = true;
      continue;
    }
    const size_t equals = arg.find('=');
    const std::string name = arg.substr(0, equals);
    if (flag_names.contains(name) && equals == std::string::npos) {
      parsed.flags.insert(name);
    } else if (value_names.contains(name)) {
      if (equals != std::string::npos) {
        parsed.values[name] = arg.substr(equals + 1);
      } else if (index + 1 < args.size()) {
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
  if (text.empty() || text.front() == '-' || text.front() == '+' || error != std::errc() ||
      stop != end) {
    return fail(fmt::format("option {} needs a whole number of milliseconds, not '{}'", option,
                            text));
  }
  return value;
}

}  // namespace daon::cli
