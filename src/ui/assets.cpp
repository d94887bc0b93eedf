/*
 * Looks up the embedded page files by exact path in a table that is built once, on the first
 * lookup, and pairs each file with a MIME type taken from its extension.
 */
#include "assets.h"

#include <array>
#include <utility>
#include <vector>

#include "embedded_files.h"

namespace daon::ui {
namespace {

std::string_view mime_type_of(std::string_view path) {
  constexpr std::array<std::pair<std::string_view, std::string_view>, 4> kTypes{{
      {".html", "text/html"},
      {".js", "text/javascript"},
      {".css", "text/css"},
      {".png", "image/png"},
  }};
  for (const auto& [extension, type] : kTypes) {
    if (path.ends_with(extension)) return type;
  }
  return "application/octet-stream";
}

// Built on the first call and not changed afterwards, so the pointers find_page_asset hands out
// into the vector stay valid.
const std::vector<Asset>& page_assets() {
  static const std::vector<Asset> assets = [] {
    std::vector<Asset> all;
    for (const embedded::EmbeddedFile& file : embedded::page_files) {
      all.push_back({file.path, mime_type_of(file.path), file.bytes});
    }
    return all;
  }();
  return assets;
}

}  // namespace

const Asset* find_page_asset(std::string_view path) {
  for (const Asset& asset : page_assets()) {
    if (asset.path == path) return &asset;
  }
  return nullptr;
}

std::string_view tray_icon_png() { return embedded::tray_icon_png; }

}  // namespace daon::ui
