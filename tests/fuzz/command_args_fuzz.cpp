// Feeds arbitrary bytes as a command's JSON arguments to the argument decoder. Nothing may crash,
// whatever the nesting, numbers or bytes; every refusal is a text the page can receive.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "error_text_check.h"
#include "shell/command_table.h"
#include "state/settings.h"
#include "support/json_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace daon;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto parsed = parse_json_input(text);
  if (!parsed) {
    if (parsed.error().kind == JsonInputError::Kind::too_deep) (void)parsed.error().outline.dump();
    return 0;
  }
  const shell::ArgReader args("fuzzed", *parsed);
  check_error_text(args.text("path"));
  check_error_text(args.flag("recursive", true));
  check_error_text(args.count("stabilizationWaitMs", 3000));
  check_error_text(args.count("limit", 100));
  auto settings = args.value("settings");
  check_error_text(settings);
  if (settings) check_error_text(state::settings_from_json(**settings));
  return 0;
}
