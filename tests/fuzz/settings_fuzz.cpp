// Feeds arbitrary bytes to the settings reader. Whatever it accepts must write out and read back
// to the same record; nothing may crash, whatever the nesting, numbers or bytes.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "state/settings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace daon;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto settings = state::settings_from_json_text(text);
  if (settings) {
    auto rendered = state::render_settings_file(*settings);
    if (!rendered) __builtin_trap();
    auto again = state::settings_from_json_text(*rendered);
    if (!again || !(*again == *settings)) __builtin_trap();
    (void)settings->normalized();
    (void)state::to_json(*settings).dump();
  }
  Json value = Json::parse(text, nullptr, false);
  if (!value.is_discarded()) {
    auto from_value = state::settings_from_json(value);
    // A parsed value has no duplicate keys left, so whatever the text reader accepted, the
    // value reader accepts too, with the same record.
    if (settings && (!from_value || !(*from_value == *settings))) __builtin_trap();
  }
  return 0;
}
