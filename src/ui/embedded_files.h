#pragma once

// Filled by the build from the files in this folder (see embed_assets.cmake).

#include <string_view>

namespace daon::ui::embedded {

extern const std::string_view index_html;
extern const std::string_view main_js;
extern const std::string_view styles_css;
extern const std::string_view daongyeol_img_png;
extern const std::string_view tray_icon_png;

}  // namespace daon::ui::embedded
