#include "platform/gtk/bridge.h"

#include <cstdio>
#include <string>

#include "platform/gtk/bridge_request.h"
#include "platform/gtk/bridge_script.h"
#include "platform/gtk/folder_dialog.h"
#include "platform/gtk/gobject_ptr.h"
#include "platform/gtk/update_operations.h"

namespace daon::gtk {

Bridge::Bridge(WebKitWebView* view, GtkWindow* window, MainThread& main_thread)
    : view_(view), window_(window), main_thread_(main_thread), page_(view) {}

void Bridge::attach(bool with_updater) {
  WebKitUserContentManager* manager = webkit_web_view_get_user_content_manager(view_);
  std::string signal = "script-message-received::" + std::string(kBridgeChannel);
  g_signal_connect(manager, signal.c_str(), G_CALLBACK(&Bridge::on_script_message), this);
  webkit_user_content_manager_register_script_message_handler(manager,
                                                              std::string(kBridgeChannel).c_str());

  std::string source = bridge_script(with_updater);
  WebKitUserScript* script = webkit_user_script_new(
      source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(manager, script);
  webkit_user_script_unref(script);

  g_signal_connect(view_, "load-changed", G_CALLBACK(&Bridge::on_load_changed), this);
}

void Bridge::on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* message,
                               gpointer self) {
  JSCValue* value = webkit_javascript_result_get_js_value(message);
  if (!jsc_value_is_string(value)) {
    std::fputs("daongyeol: ignored a bridge message that is not text\n", stderr);
    return;
  }
  GCharPtr text(jsc_value_to_string(value));
  static_cast<Bridge*>(self)->receive(text.get());
}

void Bridge::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
  if (event != WEBKIT_LOAD_COMMITTED) return;
  auto* bridge = static_cast<Bridge*>(self);
  ++bridge->generation_;
  bridge->pending_.clear();
}

void Bridge::receive(std::string_view text) {
  Json message = Json::parse(text, nullptr, false);
  auto id = bridge_call_id(message);
  if (!id) {
    std::fputs("daongyeol: ignored a bridge message without a call id\n", stderr);
    return;
  }
  if (!pending_.insert(*id).second) {
    std::fputs("daongyeol: ignored a bridge message that repeats a pending call id\n", stderr);
    return;
  }
  auto request = read_bridge_request(message);
  if (!request) return settle(generation_, *id, fail(request.error()));

  if (is_platform_operation(request->command)) {
    run_platform_operation(*id, request->command, request->args);
  } else {
    run_command(*id, request->command, request->args);
  }
}

void Bridge::run_command(uint64_t id, const std::string& command, const Json& args) {
  if (!commands_) {
    return settle(generation_, id, fail(shell::CommandTable::unknown_command_text(command)));
  }
  const CommandHost& host = *commands_;
  const shell::CommandTable::Entry* entry = host.table.find(command);
  if (entry == nullptr || entry->runs == shell::Runs::inline_call) {
    return settle(generation_, id, host.table.invoke(command, args, host.context));
  }
  host.pool.submit([host, command, args, done = settler(id)] {
    done(host.table.invoke(command, args, host.context));
  });
}

void Bridge::run_platform_operation(uint64_t id, const std::string& operation, const Json& args) {
  if (operation == "plugin:dialog|open") {
    auto options = read_dialog_options(args);
    if (!options) return settle(generation_, id, fail(options.error()));
    open_file_dialog(window_, *options, [done = settler(id)](Json answer) { done(std::move(answer)); });
    return;
  }
  if (updates_ != nullptr && operation == "plugin:updater|check") {
    updates_->check(settler(id));
    return;
  }
  if (updates_ != nullptr && operation == "plugin:updater|download_and_install") {
    uint64_t generation = generation_;
    updates_->download_and_install(
        args,
        [this, generation, id](Json event) {
          main_thread_.post([this, generation, id, event = std::move(event)] {
            send_call_message(generation, id, event);
          });
        },
        settler(id));
    return;
  }
  settle(generation_, id, fail(not_allowed_text(operation)));
}

std::function<void(Result<Json>)> Bridge::settler(uint64_t id) {
  return [this, generation = generation_, id](Result<Json> outcome) {
    main_thread_.post([this, generation, id, outcome = std::move(outcome)] {
      settle(generation, id, outcome);
    });
  };
}

void Bridge::settle(uint64_t generation, uint64_t id, const Result<Json>& outcome) {
  if (generation != generation_ || pending_.erase(id) == 0) return;
  page_.answer(id, outcome);
}

void Bridge::send_call_message(uint64_t generation, uint64_t id, const Json& message) {
  if (generation != generation_ || pending_.count(id) == 0) return;
  page_.call_message(id, message);
}

void Bridge::Events::emit(std::string_view event, const Json& payload) {
  bridge_.main_thread_.post([bridge = &bridge_, name = std::string(event), payload] {
    bridge->page_.event(name, payload);
  });
}

}  // namespace daon::gtk
