#include "assets.h"

#include <array>

#include "embedded_files.h"

namespace daon::ui {
namespace {

const std::array<Asset, 4>& page_assets() {
  static const std::array<Asset, 4> assets{{
      {"/index.html", "text/html", embedded::index_html},
      {"/main.js", "text/javascript", embedded::main_js},
      {"/styles.css", "text/css", embedded::styles_css},
      {"/daongyeol_img.png", "image/png", embedded::daongyeol_img_png},
  }};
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
