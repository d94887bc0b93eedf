#pragma once

// Filled by the build from the files in this folder (see embed_assets.cmake).

#include <span>
#include <string_view>

namespace daon::ui::embedded {

struct EmbeddedFile {
  std::string_view path;  // as the page requests it, e.g. "/page/bridge.js"
  std::string_view bytes;
};

extern const std::span<const EmbeddedFile> page_files;
extern const std::string_view tray_icon_png;

}  // namespace daon::ui::embedded
