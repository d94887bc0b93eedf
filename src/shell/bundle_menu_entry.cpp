#include "shell/bundle_menu_entry.h"

#include <fcntl.h>
#include <fmt/format.h>

#include <algorithm>

#include "shell/xdg_autostart_login_item.h"
#include "support/fs.h"
#include "support/path_text.h"
#include "support/terminal_escape.h"
#include "updater/bundle_path.h"

namespace daon::shell {
namespace {

constexpr std::string_view kTemplatePath = "share/daongyeol/daongyeol.desktop.in";
constexpr std::string_view kExecPlaceholder = "@DAON_DESKTOP_EXEC@";

// The sharpest icon the folder has, as an absolute path; the theme name when it has none.
std::string icon_of(const std::string& bundle) {
  for (std::string_view icon : {"share/icons/hicolor/scalable/apps/daongyeol.svg",
                                "share/icons/hicolor/512x512/apps/daongyeol.png",
                                "share/icons/hicolor/256x256/apps/daongyeol.png",
                                "share/icons/hicolor/128x128/apps/daongyeol.png"}) {
    std::string path = join_path(bundle, icon);
    if (fs::exists(path, fs::Links::no_follow)) return path;
  }
  return "daongyeol";
}

// Writes beside the target and renames over it, so that a menu never reads half an entry.
Status replace_file(const std::string& path, const std::string& text) {
  std::string staging = path + ".new";
  auto file = fs::open_file(staging, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (!file)
    return fail(display_path(fmt::format("failed to write {}: {}", staging, file.error().text())));
  if (auto written = fs::write_all(file->get(), text); !written) {
    (void)fs::remove_file(staging);
    return fail(
        display_path(fmt::format("failed to write {}: {}", staging, written.error().text())));
  }
  file->reset();
  if (auto renamed = fs::rename_plain(staging, path); !renamed) {
    (void)fs::remove_file(staging);
    return fail(display_path(fmt::format("failed to write {}: {}", path, renamed.error().text())));
  }
  return {};
}

}  // namespace

std::string bundle_menu_entry_text(const std::string& template_text, const std::string& bundle) {
  std::string program = desktop_exec_argument(join_path(bundle, updater::kBundleProgram));
  std::string text;
  size_t start = 0;
  while (start < template_text.size()) {
    size_t end = template_text.find('\n', start);
    if (end == std::string::npos) end = template_text.size();
    std::string line = template_text.substr(start, end - start);
    start = end + 1;
    if (line.starts_with("TryExec=")) continue;
    if (line.starts_with("Icon=")) line = "Icon=" + escape_string_value(icon_of(bundle));
    if (auto at = line.find(kExecPlaceholder); at != std::string::npos) {
      line.replace(at, kExecPlaceholder.size(), program);
    }
    text += line + "\n";
    if (line.starts_with("Exec=")) {
      // TryExec takes a plain string value, not the quoting of Exec=.
      text += "TryExec=" + escape_string_value(join_path(bundle, updater::kBundleProgram)) + "\n";
    }
  }
  return text;
}

Status install_bundle_menu_entry(const std::string& bundle, const std::string& data_home) {
  // Escaped values keep to their lines, but a menu, a file manager or a person reading the entry
  // should never meet a path that can look like several.
  if (std::any_of(bundle.begin(), bundle.end(), [](char c) {
        return static_cast<unsigned char>(c) < 0x20 || c == 0x7f;
      })) {
    return fail(fmt::format(
        "no menu entry is written for the app folder {}: its path holds a control character",
        escape_for_terminal(bundle)));
  }
  std::string template_file = join_path(bundle, kTemplatePath);
  auto template_text = fs::read_file(template_file);
  if (!template_text) {
    return fail(display_path(
        fmt::format("failed to read {}: {}", template_file, template_text.error().text())));
  }
  std::string folder = join_path(data_home, "applications");
  if (auto created = fs::create_directories(folder); !created) {
    return fail(
        display_path(fmt::format("failed to create {}: {}", folder, created.error().text())));
  }
  std::string path = join_path(folder, "daongyeol.desktop");
  std::string text = bundle_menu_entry_text(*template_text, bundle);
  if (auto current = fs::read_file(path); current && *current == text) return {};
  return replace_file(path, text);
}

}  // namespace daon::shell
