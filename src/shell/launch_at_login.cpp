/*
 * Keeps the login item in step with the wanted setting and clears out launch agents left under
 * former names. Syncing reads the item's state first and changes it only when it differs. The
 * cleanup works apart from LoginItem: it walks the LaunchAgents folder under HOME itself, picks
 * property lists by marker, and has launchd drop each one before deleting its file.
 */
#include "shell/launch_at_login.h"

#include <array>
#include <cstdlib>
#include <string_view>

#include "shell/child_process.h"
#include "support/fs.h"
#include "support/path_text.h"

namespace daon::shell {

Result<bool> launch_at_login_enabled(LoginItem& item) {
  auto enabled = item.is_enabled();
  if (!enabled) return fail("failed to read login item state: " + enabled.error());
  return enabled;
}

// A state that cannot be read ends the call before any change is tried.
Status sync_launch_at_login(LoginItem& item, bool enabled) {
  auto current = launch_at_login_enabled(item);
  if (!current) return fail(current.error());
  if (*current == enabled) return {};
  if (enabled) {
    if (auto done = item.enable(); !done) {
      return fail("failed to enable launch at login: " + done.error());
    }
  } else if (auto done = item.disable(); !done) {
    return fail("failed to disable launch at login: " + done.error());
  }
  return {};
}

namespace {

// Names and identifiers the product has carried, tested in this order.
constexpr std::array<std::string_view, 6> kLegacyMarkers = {
    "다온결", "누리맞춤", "nurimatch", "com.ollan.nurimatch", "com.daongyeol.app",
    "com.daongyeol.desktop",
};

struct NameParts {
  std::string stem;
  std::optional<std::string> extension;
};

// A file name split at its last dot; a leading dot does not start an extension.
NameParts split_extension(const std::string& name) {
  size_t dot = name.rfind('.');
  // "a.b.plist" gives "a.b" and "plist"; ".plist" is all stem without an extension, so the cleanup
  // passes it over; "a." has an empty extension, which differs from none.
  if (dot == std::string::npos || dot == 0) return {name, std::nullopt};
  return {name.substr(0, dot), name.substr(dot + 1)};
}

// A marker anywhere in the stem or the content is enough; the comparison is case-sensitive.
bool mentions_legacy_marker(const std::string& stem, const std::string& content) {
  for (std::string_view marker : kLegacyMarkers) {
    if (stem.find(marker) != std::string::npos) return true;
    if (content.find(marker) != std::string::npos) return true;
  }
  return false;
}

// A file that cannot be read or is not UTF-8 counts as empty, which leaves its name alone to
// decide.
std::string text_or_empty(const std::string& path) {
  auto content = fs::read_file(path);
  if (!content || !is_valid_utf8(*content)) return {};
  return std::move(*content);
}

// Needed for the line feed that id prints: "501\n" becomes "501", giving the launchctl target
// "gui/501". Blank text gives an empty string.
std::string trim(std::string_view text) {
  constexpr std::string_view kSpace = " \t\n\r\f\v";
  size_t first = text.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return {};
  size_t last = text.find_last_not_of(kSpace);
  return std::string(text.substr(first, last - first + 1));
}

// Asks launchd to drop the agent before its file goes. launchd's answers are not examined, and
// where there is no launchctl at all this does nothing.
void unload_launch_agent(const std::string& path) {
  // The bootout form needs the numeric user id and is skipped without it; the unload form runs
  // either way.
  auto id = run_captured({"id", "-u"});
  if (id && id->exit_status == 0 && is_valid_utf8(id->output)) {
    (void)run_captured({"launchctl", "bootout", "gui/" + trim(id->output), path});
  }
  (void)run_captured({"launchctl", "unload", path});
}

}  // namespace

Result<bool> cleanup_legacy_autostart_entries() {
  const char* home = std::getenv("HOME");
  // Without HOME, or without the folder, there is nothing to clean: the answer is false and not an
  // error.
  if (home == nullptr) return false;
  const std::string folder = join_path(join_path(home, "Library"), "LaunchAgents");
  auto info = fs::stat_path(folder, fs::Links::follow);
  if (!info || info->type != fs::FileType::directory) return false;

  auto reader = fs::DirectoryReader::open(folder);
  if (!reader) {
    return fail("failed to read launch agents directory " + display_path(folder) + ": " +
                reader.error().text());
  }
  bool removed_any = false;
  for (;;) {
    auto entry = reader->next();
    if (!entry || !*entry) break;  // a failed read ends the listing like its end
    const std::string& name = (*entry)->name;
    NameParts parts = split_extension(name);
    if (!parts.extension || *parts.extension != "plist") continue;
    // A stem that is not UTF-8 becomes empty, so only the file's content can still match.
    std::string stem = is_valid_utf8(parts.stem) ? parts.stem : std::string();
    // Has to come before the marker test: the current item's file holds the executable's path, and
    // a marker in that path would get it deleted.
    if (stem == kLoginItemName) continue;

    const std::string path = join_path(folder, name);
    if (!mentions_legacy_marker(stem, text_or_empty(path))) continue;
    unload_launch_agent(path);
    // The first failed removal ends the cleanup with an error; files removed before it stay
    // removed.
    if (auto removed = fs::remove_file(path); !removed) {
      return fail("failed to remove " + display_path(path) + ": " + removed.error().text());
    }
    removed_any = true;
  }
  return removed_any;
}

}  // namespace daon::shell
