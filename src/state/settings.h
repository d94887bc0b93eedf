#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/expected.h"
#include "support/json.h"
#include "support/record.h"

namespace daon::state {

struct WatchFolder {
  static constexpr std::string_view kRecordName = "WatchFolder";
  static constexpr std::string_view kSequenceText = "a sequence of watch folders";

  std::string path;
  bool recursive = true;
  bool enabled = true;

  bool operator==(const WatchFolder&) const = default;
};

struct AppSettings {
  static constexpr std::string_view kRecordName = "AppSettings";

  std::vector<WatchFolder> watch_folders;
  bool auto_watch_enabled = false;
  bool launch_at_login = false;
  uint64_t stabilization_wait_ms = 3000;
  bool default_recursive = true;

  // No empty paths, no two folders with the same path by components (the first is kept),
  // the wait clamped to 1000..10000.
  AppSettings normalized() const;

  bool operator==(const AppSettings&) const = default;
};

template <RecordRef<WatchFolder> Self, class Visit>
void visit_fields(Self& folder, Visit&& visit) {
  visit({"path", TextForm::path}, folder.path);
  visit("recursive", folder.recursive);
  visit("enabled", folder.enabled);
}

template <RecordRef<AppSettings> Self, class Visit>
void visit_fields(Self& settings, Visit&& visit) {
  visit("watchFolders", settings.watch_folders);
  visit("autoWatchEnabled", settings.auto_watch_enabled);
  visit("launchAtLogin", settings.launch_at_login);
  visit("stabilizationWaitMs", settings.stabilization_wait_ms);
  visit("defaultRecursive", settings.default_recursive);
}

// Compact JSON in key order. Paths that are not valid UTF-8 are written in display form.
Json to_json(const AppSettings& settings);

// Reads a record by the settings rules: every key required ("missing field `key`"), no
// duplicates ("duplicate field `key`"), types checked, unknown keys ignored. Not normalised.
Result<AppSettings> settings_from_json_text(std::string_view text);
Result<AppSettings> settings_from_json(const Json& value);

// The file's exact text: two-space indented JSON and a final line feed.
Result<std::string> render_settings_file(const AppSettings& settings);

// The defaults when nothing is at `path`; a normalised record; or the read/parse error text. A
// file over 16 MiB is refused ("failed to read settings {path}: the file is larger than 16 MiB").
Result<AppSettings> load_settings_from_file(const std::string& path);

// Normalises a copy and replaces the file atomically, holding the settings lock (see
// SettingsLock) while it writes.
Status save_settings_to_file(const std::string& path, const AppSettings& settings);

}  // namespace daon::state
