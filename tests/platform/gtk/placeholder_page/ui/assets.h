/*
 * Declares the lookup of a page file by path and access to the tray icon's bytes, both handed out
 * as views that own nothing.
 */
#pragma once

#include <string_view>

namespace daon::ui {

struct Asset {
  std::string_view path;
  std::string_view mime_type;
  std::string_view bytes;
};

const Asset* find_page_asset(std::string_view path);
std::string_view tray_icon_png();

}  // namespace daon::ui
