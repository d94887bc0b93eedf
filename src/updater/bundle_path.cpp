#include "updater/bundle_path.h"

#include "support/path_text.h"

namespace daon::updater {

Result<std::string> installed_bundle_path(std::string_view executable_path) {
  auto components = path_components(executable_path);
  // "/", at least the bundle, "Contents", "MacOS" and the executable.
  size_t count = components.size();
  if (count < 5 || components.front() != "/" || components[count - 3] != "Contents" ||
      components[count - 2] != "MacOS") {
    return fail("Failed to determine updater package extract path.");
  }
  std::string bundle;
  for (size_t i = 1; i + 3 < count; ++i) bundle += "/" + std::string(components[i]);
  std::string_view name = components[count - 4];
  if (name == ".." || executable_path.find('\0') != std::string_view::npos) {
    return fail("Failed to determine updater package extract path.");
  }
  return bundle;
}

}  // namespace daon::updater
