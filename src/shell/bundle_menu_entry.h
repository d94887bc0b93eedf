#pragma once

#include <string>

#include "support/expected.h"

namespace daon::shell {

// The menu entry of an app folder, so that a user who unpacked it anywhere and started it once
// finds it among the desktop's applications: the folder's entry template with Exec= its
// `bin/daongyeol`, TryExec= the same (menus hide the entry once the folder is gone) and Icon= its
// largest icon, written to `applications/daongyeol.desktop` under `data_home` when that text
// differs from what is there. Paths inside the folder stay valid across updates. Every value is
// escaped as a desktop entry needs; a folder whose path holds a control character gets no entry.
Status install_bundle_menu_entry(const std::string& bundle, const std::string& data_home);

// The entry's text from the template's text.
std::string bundle_menu_entry_text(const std::string& template_text, const std::string& bundle);

}  // namespace daon::shell
