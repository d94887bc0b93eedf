#include "platform/gtk/bridge.h"

#include <cstdio>
#include <string>

#include "platform/gtk/asset_scheme.h"
#include "platform/gtk/bridge_request.h"
#include "platform/gtk/bridge_script.h"
#include "platform/gtk/folder_dialog.h"
#include "platform/gtk/gobject_ptr.h"
#include "platform/gtk/update_operations.h"
#include "shell/command_table.h"
#include "shell/progress_events.h"

namespace daon::gtk {

Bridge::Bridge(WebKitWebView* view, GtkWindow* window, MainThread& main_thread)
    : view_(view), window_(window), main_thread_(main_thread), page_(view) {}

void Bridge::attach(bool with_updater, const std::optional<std::string>& managed_by) {
  WebKitUserContentManager* manager = webkit_web_view_get_user_content_manager(view_);
  std::string signal = "script-message-received::" + std::string(kBridgeChannel);
  g_signal_connect(manager, signal.c_str(), G_CALLBACK(&Bridge::on_script_message), this);
  webkit_user_content_manager_register_script_message_handler(manager,
                                                              std::string(kBridgeChannel).c_str());

  std::string source = bridge_script(with_updater, managed_by);
  WebKitUserScript* script =
      webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(manager, script);
  webkit_user_script_unref(script);
}

void Bridge::rebind(WebKitWebView* view) {
  view_ = view;
  page_ = PageChannel(view);
  pending_.clear();
}

void Bridge::on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* message,
                               gpointer self) {
  auto* bridge = static_cast<Bridge*>(self);
  // Only the app's own document may call; a view that shows anything else has no say.
  const char* document = webkit_web_view_get_uri(bridge->view_);
  if (document == nullptr || !is_app_uri(document)) {
    std::fputs("daongyeol: ignored a bridge message from a document that is not the app's own\n",
               stderr);
    return;
  }
  JSCValue* value = webkit_javascript_result_get_js_value(message);
  if (!jsc_value_is_string(value)) {
    std::fputs("daongyeol: ignored a bridge message that is not text\n", stderr);
    return;
  }
  GCharPtr text(jsc_value_to_string(value));
  bridge->receive(text.get());
}

void Bridge::receive(std::string_view text) {
  BridgeMessage message = read_bridge_message(text);
  if (!message.call) {
    std::fputs("daongyeol: ignored a bridge message without a call id\n", stderr);
    return;
  }
  const CallKey& call = *message.call;
  if (!pending_.insert(call).second) {
    std::fputs("daongyeol: ignored a bridge message that repeats a pending call\n", stderr);
    return;
  }
  auto& request = message.request;
  if (!request) return settle(call, fail(request.error()));

  if (is_platform_operation(request->command)) {
    run_platform_operation(call, request->command, request->args);
  } else {
    run_command(call, request->command, request->args);
  }
}

void Bridge::run_command(const CallKey& call, const std::string& command, const Json& args) {
  if (!commands_) return settle(call, fail(shell::CommandTable::unknown_command_text(command)));
  commands_(command, args, [done = settler(call)](const Result<Json>& outcome) { done(outcome); });
}

void Bridge::run_platform_operation(const CallKey& call, const std::string& operation,
                                    const Json& args) {
  if (operation == "plugin:dialog|open") {
    auto options = read_dialog_options(args);
    if (!options) return settle(call, fail(options.error()));
    open_file_dialog(window_, *options,
                     [done = settler(call)](Json answer) { done(std::move(answer)); });
    return;
  }
  if (updates_ != nullptr && operation == "plugin:updater|check") {
    updates_->check(settler(call));
    return;
  }
  if (updates_ != nullptr && operation == "plugin:updater|download_and_install") {
    updates_->download_and_install(
        args,
        [this, call](Json event) {
          main_thread_.post(
              [this, call, event = std::move(event)] { send_call_message(call, event); });
        },
        settler(call));
    return;
  }
  settle(call, fail(not_allowed_text(operation)));
}

std::function<void(Result<Json>)> Bridge::settler(const CallKey& call) {
  return [this, call](Result<Json> outcome) {
    main_thread_.post([this, call, outcome = std::move(outcome)] { settle(call, outcome); });
  };
}

void Bridge::settle(const CallKey& call, const Result<Json>& outcome) {
  if (pending_.erase(call) == 0) return;
  page_.answer(call, outcome);
}

void Bridge::send_call_message(const CallKey& call, const Json& message) {
  if (pending_.count(call) == 0) return;
  page_.call_message(call, message);
}

void Bridge::note_progress(const Json& payload) {
  const auto phase = payload.is_object() ? payload.find("phase") : payload.end();
  const bool ended = phase == payload.end() || *phase == "completed";
  if (ended) {
    run_progress_.reset();
  } else {
    run_progress_ = payload;
  }
}

void Bridge::Events::emit(std::string_view event, const Json& payload) {
  bridge_.main_thread_.post([bridge = &bridge_, name = std::string(event), payload] {
    if (name == shell::kNormalizeProgressEvent) bridge->note_progress(payload);
    bridge->page_.event(name, payload);
  });
}

}  // namespace daon::gtk
