/*
 * Carries calls from the page's script to the command invoker, and answers and events back to the
 * page. A script message is checked for its document and form, read into a call key and a request,
 * and entered in pending_ before it is run or refused; settle takes the key out again and answers.
 * Events may start on any thread and are posted to the main thread, where the pending calls and
 * the run's progress are kept.
 */
#include "platform/gtk/bridge.h"

#include <cstdio>
#include <string>

#include "platform/gtk/asset_scheme.h"
#include "platform/gtk/bridge_request.h"
#include "platform/gtk/bridge_script.h"
#include "platform/gtk/gobject_ptr.h"
#include "shell/command_table.h"
#include "shell/progress_events.h"

namespace daon::gtk {

Bridge::Bridge(WebKitWebView* view, MainThread& main_thread)
    : view_(view), main_thread_(main_thread), page_(view) {}

void Bridge::serve_commands(CommandInvoker invoke, std::vector<std::string> page_commands) {
  commands_ = std::move(invoke);
  page_commands_ = {std::make_move_iterator(page_commands.begin()),
                    std::make_move_iterator(page_commands.end())};
}

void Bridge::attach(bool with_updater, const std::optional<std::string>& managed_by) {
  WebKitUserContentManager* manager = webkit_web_view_get_user_content_manager(view_);
  std::string signal = "script-message-received::" + std::string(kBridgeChannel);
  // Connected before the handler is registered, so that no message can arrive while nobody
  // listens.
  g_signal_connect(manager, signal.c_str(), G_CALLBACK(&Bridge::on_script_message), this);
  webkit_user_content_manager_register_script_message_handler(manager,
                                                              std::string(kBridgeChannel).c_str());

  std::string source = bridge_script(with_updater, managed_by);
  // Injected at document start, so the bridge is there before the page's own scripts look for it,
  // and in the top frame only, so embedded frames get none.
  WebKitUserScript* script =
      webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(manager, script);
  webkit_user_script_unref(script);
}

void Bridge::rebind(WebKitWebView* view) {
  view_ = view;
  page_ = PageChannel(view);
  // With its key gone, a late answer to the old page stops in settle instead of reaching the new
  // view. run_progress_ is kept, since a run can outlast the page.
  pending_.clear();
}

void Bridge::on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* message,
                               gpointer self) {
  auto* bridge = static_cast<Bridge*>(self);
  // A page that was released has nobody to answer it.
  if (bridge->view_ == nullptr) return;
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
  // Entered ahead of the refusals below, because settle answers only keys it finds in pending_.
  if (!pending_.insert(call).second) {
    std::fputs("daongyeol: ignored a bridge message that repeats a pending call\n", stderr);
    return;
  }
  auto& request = message.request;
  if (!request) return settle(call, fail(request.error()));

  const std::string& command = request->command;
  // Until serve_commands has run the invoker is empty, and a call is refused rather than left
  // waiting.
  if (!commands_ || !page_commands_.contains(command)) {
    return settle(call, fail(is_platform_operation(command)
                                 ? not_allowed_text(command)
                                 : shell::CommandTable::unknown_command_text(command)));
  }
  // Answers arrive on the main thread already: settled as they come.
  commands_(command, request->args,
            [this, call](const Result<std::string>& answer_text) { settle(call, answer_text); });
}

void Bridge::settle(const CallKey& call, const Result<std::string>& answer_text) {
  // Erasing the key is what limits a call to one answer: a second one finds nothing to erase and
  // is dropped.
  if (pending_.erase(call) == 0) return;
  page_.answer(call, answer_text);
}

void Bridge::note_progress(const Json& payload) {
  const auto phase = payload.is_object() ? payload.find("phase") : payload.end();
  // A payload without a phase counts as the end of the run, just as "completed" does, so old
  // progress is not offered to a later page.
  const bool ended = phase == payload.end() || *phase == "completed";
  if (ended) {
    run_progress_.reset();
  } else {
    run_progress_ = payload;
  }
}

void Bridge::Events::emit(std::string_view event, const Json& payload) {
  // The name and payload are copied, as the caller's may be gone when the task runs. The Bridge is
  // captured by pointer and must still exist then.
  bridge_.main_thread_.post([bridge = &bridge_, name = std::string(event), payload] {
    if (name == shell::kNormalizeProgressEvent) bridge->note_progress(payload);
    bridge->page_.event(name, payload);
  });
}

}  // namespace daon::gtk
