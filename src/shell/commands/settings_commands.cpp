#include "shell/commands/commands.h"
#include "shell/launch_at_login.h"
#include "shell/shell_services.h"
#include "state/data_dir.h"
#include "state/settings.h"
#include "support/given_path.h"
#include "watcher/watch_service.h"

namespace daon::shell {

namespace {

struct SaveSettingsArgs {
  state::AppSettings settings;
};

Result<SaveSettingsArgs> decode_save_settings(const ArgReader& args) {
  auto value = args.value("settings");
  if (!value) return fail(value.error());
  auto settings = state::settings_from_json(**value);
  if (!settings) {
    return fail("invalid args `settings` for command `save_settings`: " + settings.error());
  }
  return SaveSettingsArgs{std::move(*settings)};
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
  state::AppSettings settings = args.settings.normalized();
  for (const auto& folder : settings.watch_folders) {
    if (auto given = check_given_path(folder.path); !given) return fail(std::move(given.error()));
  }
  auto services = services_of(context);
  if (!services) return fail(services.error());
  LoginItem& login_item = (*services)->login_item();

  if (auto synced = sync_launch_at_login(login_item, settings.launch_at_login); !synced) {
    return fail(synced.error());
  }
  if (auto enabled = launch_at_login_enabled(login_item)) settings.launch_at_login = *enabled;

  auto path = context.data_paths.settings_file();
  if (!path) return fail(path.error());
  note_settings_in_force(context.app, settings);
  if (auto saved = state::save_settings_to_file(*path, settings); !saved) {
    return fail(saved.error());
  }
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
