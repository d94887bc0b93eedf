#include <fmt/format.h>

#include "shell/commands/commands.h"
#include "shell/launch_at_login.h"
#include "shell/shell_services.h"
#include "state/data_dir.h"
#include "state/settings.h"
#include "state/settings_lock.h"
#include "state/settings_merge.h"
#include "support/given_path.h"
#include "watcher/watch_service.h"

namespace daon::shell {

namespace {

struct SaveSettingsArgs {
  state::AppSettings settings;
  // The record the page's copy was read as, when it says: the page's changes are then applied to
  // the stored record, so that a change another process made meanwhile stays.
  std::optional<state::AppSettings> base;
};

Result<state::AppSettings> decode_settings_arg(const Json& value, std::string_view key) {
  auto settings = state::settings_from_json(value);
  if (!settings) {
    return fail(fmt::format("invalid args `{}` for command `save_settings`: {}", key,
                            settings.error()));
  }
  return settings;
}

Result<SaveSettingsArgs> decode_save_settings(const ArgReader& args) {
  auto value = args.value("settings");
  if (!value) return fail(value.error());
  auto settings = decode_settings_arg(**value, "settings");
  if (!settings) return fail(std::move(settings.error()));
  SaveSettingsArgs decoded{std::move(*settings), std::nullopt};
  if (const Json* base = args.optional_value("base")) {
    auto read_as = decode_settings_arg(*base, "base");
    if (!read_as) return fail(std::move(read_as.error()));
    decoded.base = std::move(*read_as);
  }
  return decoded;
}

// The page's record, with its changes from `base` applied to the stored record when it says
// what it was read as; a stored record that cannot be read is replaced by the page's.
state::AppSettings settings_to_save(const SaveSettingsArgs& args, const std::string& path) {
  if (!args.base) return args.settings;
  auto stored = state::load_settings_from_file(path);
  if (!stored) return args.settings;
  return state::merge_settings(*args.base, args.settings, *stored);
}

// The stored record, with launchAtLogin as the login item really is (the stored value when
// that cannot be told). The file is not changed.
Result<state::AppSettings> load_settings(CommandContext& context) {
  auto path = context.data_paths.settings_file();
  if (!path) return fail(path.error());
  auto settings = state::load_settings_from_file(*path);
  if (!settings) return fail(settings.error());
  if (auto services = services_of(context)) {
    if (auto enabled = launch_at_login_enabled((*services)->login_item())) {
      settings->launch_at_login = *enabled;
    }
  }
  return settings;
}

// The order decides what survives a failure: the login item first (a failure stores nothing),
// then the file, then the watch service (a failure leaves the file written).
Result<Json> save_settings(const SaveSettingsArgs& args, CommandContext& context) {
  for (const auto& folder : args.settings.watch_folders) {
    if (auto given = check_given_path(folder.path); !given) return fail(std::move(given.error()));
  }
  auto services = services_of(context);
  if (!services) return fail(services.error());
  LoginItem& login_item = (*services)->login_item();
  auto path = context.data_paths.settings_file();
  if (!path) return fail(path.error());
  // A change applied to the stored record holds the lock from its read to the save, so that no
  // other change falls between.
  std::optional<state::SettingsLock> lock;
  if (args.base) {
    auto taken = state::SettingsLock::acquire(*path);
    if (!taken) return fail(std::move(taken.error()));
    lock.emplace(std::move(*taken));
  }
  state::AppSettings settings = settings_to_save(args, *path).normalized();

  if (auto synced = sync_launch_at_login(login_item, settings.launch_at_login); !synced) {
    return fail(synced.error());
  }
  if (auto enabled = launch_at_login_enabled(login_item)) settings.launch_at_login = *enabled;

  note_settings_in_force(context.app, settings);
  if (auto saved = state::save_settings_to_file(*path, settings); !saved) {
    return fail(saved.error());
  }
  if (lock) lock->release();
  if (keeps_watch_service(context)) {
    auto watching = watcher::sync_watch_service(context.app.watch, settings, context.data_paths,
                                                context.events);
    if (!watching) return fail(watching.error());
  }
  return state::to_json(settings);
}

}  // namespace

void register_settings_commands(CommandTable& table) {
  table.add(std::string(kLoadSettingsCommand), Runs::inline_call, &load_settings);
  table.add<SaveSettingsArgs>("save_settings", Runs::inline_call, &decode_save_settings,
                              &save_settings);
}

}  // namespace daon::shell
