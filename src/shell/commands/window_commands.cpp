/*
 * Takes in what the page reports about its view, hands the window's state back to it, and ends the
 * application on request. A reported view is decoded and checked in full before the shared
 * WindowState is touched, and both reports and reads reach that state through
 * context.app.window.with. One helper writes the state as JSON text; the plain form of the command
 * parses that text again, while the text form passes it on as it is.
 */
#include <array>

#include "shell/app_state.h"
#include "shell/commands/commands.h"
#include "shell/shell_services.h"
#include "shell/window_state.h"

namespace daon::shell {

namespace {

constexpr std::array<std::string_view, 4> kTabs = {"general", "folders", "logs", "about"};

// Reads the five arguments before judging their values, so a missing "update" is reported ahead of
// an unknown tab. Only "messageError" may be left out; it then counts as false.
Result<WindowView> decode_window_view(const ArgReader& args) {
  WindowView view;
  auto tab = args.text("tab");
  if (!tab) return fail(tab.error());
  auto folder = args.text("folder");
  if (!folder) return fail(folder.error());
  auto message = args.text("message");
  if (!message) return fail(message.error());
  auto message_error = args.flag("messageError", false);
  if (!message_error) return fail(message_error.error());
  auto update = args.value("update");
  if (!update) return fail(update.error());
  bool known_tab = false;
  // The match is exact and case-sensitive: "logs" passes, "Logs" is refused.
  for (auto name : kTabs) known_tab = known_tab || *tab == name;
  if (!known_tab) {
    return fail("invalid args `tab` for command `note_window_view`: expected one of general, "
                "folders, logs, about");
  }
  if (!(*update)->is_object()) {
    return fail("invalid args `update` for command `note_window_view`: expected an object");
  }
  view.tab = std::move(*tab);
  view.folder = std::move(*folder);
  view.message = std::move(*message);
  view.message_error = *message_error;
  view.update = **update;
  return view;
}

Result<Json> note_window_view(const WindowView& view, CommandContext& context) {
  auto noted = context.app.window.with([&](WindowState& state) { apply_view(state, view); });
  if (!noted) return fail(noted.error());
  return nullptr;
}

Result<std::string> window_state_text(CommandContext& context) {
  auto services = services_of(context);
  // When the services cannot be had, a tray is presumed present; otherwise the platform is asked
  // anew on each call.
  const bool tray_host = !services || (*services)->platform().tray_host_present();
  // The flag is set in the same access that writes the text, so the answer carries the value just
  // found.
  return context.app.window.with([&](WindowState& state) {
    state.tray_host = tray_host;
    return to_json_text(state);
  });
}

// The tray's "quit", for the window's own menu where no tray shows the app.
Result<Json> quit_app(CommandContext& context) {
  auto services = services_of(context);
  if (!services) return fail(services.error());
  (*services)->quit();
  return nullptr;
}

Result<Json> window_state(CommandContext& context) {
  auto text = window_state_text(context);
  if (!text) return fail(text.error());
  return Json::parse(*text);
}

Result<CommandTable::NoArgs> decode_nothing(const ArgReader&) { return CommandTable::NoArgs{}; }

// The state written out as the page receives it: a long plan goes out as the text it was kept as.
Result<CommandTable::TextAnswer> window_state_for_text(const CommandTable::NoArgs&,
                                                       CommandContext& context) {
  auto text = window_state_text(context);
  if (!text) return fail(text.error());
  // The text moves into the closure, which owns it and so stays valid after this function's local
  // is gone.
  return CommandTable::TextAnswer(
      [text = std::move(*text)](JsonTextWriter& out) { out.raw(text); });
}

}  // namespace

void register_window_commands(CommandTable& table) {
  const std::string state_name(kWindowStateCommand);
  table.add(state_name, Runs::inline_call, &window_state);
  table.add_text_form<CommandTable::NoArgs>(state_name, &decode_nothing, &window_state_for_text);
  table.add<WindowView>(std::string(kNoteWindowViewCommand), Runs::inline_call,
                        &decode_window_view, &note_window_view);
  table.add(std::string(kQuitAppCommand), Runs::inline_call, &quit_app);
}

}  // namespace daon::shell
