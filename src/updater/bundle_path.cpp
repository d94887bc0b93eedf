/*
 * Derives the app folder from the text of an executable path and then confirms it on disk by its
 * marker file; restart_program_path builds on that and falls back to the executable.
 */
#include "updater/bundle_path.h"

#include "support/fs.h"
#include "support/path_text.h"

namespace daon::updater {

Result<std::string> installed_bundle_path(std::string_view executable_path) {
  constexpr std::string_view kNoBundle = "Failed to determine updater package extract path.";
  // System calls stop at a NUL, so they would look at a shorter path than the one split here.
  if (executable_path.find('\0') != std::string_view::npos) return fail(std::string(kNoBundle));
  auto components = path_components(executable_path);
  // "/", at least the bundle, "bin" and the executable.
  size_t count = components.size();
  if (count < 4 || components.front() != "/" || components[count - 2] != "bin") {
    return fail(std::string(kNoBundle));
  }
  std::string bundle;
  // /opt/App/bin/x splits into "/", opt, App, bin and x, so the loop joins /opt/App.
  for (size_t i = 1; i + 2 < count; ++i) {
    if (components[i] == "..") return fail(std::string(kNoBundle));
    bundle += "/" + std::string(components[i]);
  }
  auto marker = fs::stat_path(join_path(bundle, kBundleMarker), fs::Links::no_follow);
  if (!marker || marker->type != fs::FileType::regular) {
    return fail(std::string(kNoBundle));
  }
  return bundle;
}

std::string restart_program_path(std::string_view executable_path) {
  if (auto bundle = installed_bundle_path(executable_path))
    return join_path(*bundle, kBundleProgram);
  return std::string(executable_path);
}

}  // namespace daon::updater
