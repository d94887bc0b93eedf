// Feeds arbitrary text to the minisign readers and the base64 layer, and verifies whatever
// signature parses against a fixed key (the one that signed the seed signatures).
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "error_text_check.h"
#include "updater/minisign.h"

namespace {

constexpr std::string_view kPublicKey =
    "untrusted comment: minisign public key AAB6701FAE6AE4E1\n"
    "RWTh5GquH3C2qscXKXQpp1NevpRgIC70uKpPmWEYqDAwatxSu6jH+r7Y\n";
constexpr std::string_view kSignedData = "fuzz data\n";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace daon::updater;
  std::string_view input(reinterpret_cast<const char*>(data), size);
  static const MinisignPublicKey key = MinisignPublicKey::decode(kPublicKey).value();

  auto signature = MinisignSignature::decode(input);
  check_error_text(signature);
  if (signature) {
    check_error_text(verify_minisign(key, kSignedData, *signature));
    check_error_text(verify_minisign(key, input, *signature));
  }
  check_error_text(MinisignPublicKey::decode(input));

  auto text = decode_base64_text(input);
  check_error_text(text);
  if (text) {
    auto decoded = MinisignSignature::decode(*text);
    if (decoded) check_error_text(verify_minisign(key, kSignedData, *decoded));
  }
  return 0;
}
