#pragma once

#include <string_view>

namespace daon::ui {

// One file of the settings page, compiled into the program.
struct Asset {
  std::string_view path;       // as the page requests it, e.g. "/index.html"
  std::string_view mime_type;  // e.g. "text/html"
  std::string_view bytes;
};

// The page asset served at exactly `path`, or nullptr: one of the page's own files ("/index.html",
// "/main.js", "/page/bridge.js", …); nothing else is found.
const Asset* find_page_asset(std::string_view path);

// The 64 × 64 RGBA PNG shown in the tray; not one of the page assets.
std::string_view tray_icon_png();

}  // namespace daon::ui
