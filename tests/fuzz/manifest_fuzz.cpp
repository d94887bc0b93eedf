// Feeds arbitrary bodies to the release reader the way an update check does, and the version
// and date parsers to the raw input.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "error_text_check.h"
#include "updater/manifest.h"
#include "updater/rfc3339.h"
#include "updater/semver.h"
#include "updater/updater.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace daon::updater;
  std::string_view input(reinterpret_cast<const char*>(data), size);

  check_error_text(Version::parse(input));
  check_error_text(canonical_rfc3339(input));

  auto json = parse_release_json(input);
  check_error_text(json);
  // A refused body ends the run here, since the later steps need the parsed value; the raw input
  // has already been through the version and date parsers.
  if (!json) return 0;
  auto manifest = read_release_manifest(*json);
  check_error_text(manifest);
  if (!manifest) return 0;

  // A manifest without either platform name does not end the run: the offer below is still built
  // and dumped, only without its file set.
  auto entry = find_platform_entry(*manifest, {"linux-x86_64-app", "linux-x86_64"});
  check_error_text(entry);
  static const Version current = Version::parse("0.1.3").value();
  bool later = manifest->version > current;
  auto reparsed = Version::parse(manifest->version.to_string());
  // An accepted version has to survive being written out and parsed again as an equal one.
  if (!reparsed || !(*reparsed == manifest->version)) __builtin_trap();
  // The two comparisons must agree: for 0.2.0 against 0.1.3, both > and <=> have to say greater.
  if (later && (manifest->version <=> current) != std::strong_ordering::greater) __builtin_trap();

  UpdateOffer offer;
  offer.current_version = "0.1.3";
  offer.version = manifest->version.to_string();
  offer.date = manifest->pub_date;
  offer.body = manifest->notes;
  offer.raw_json = *json;
  if (entry) offer.file = *entry;
  (void)offer.to_json().dump();
  return 0;
}
