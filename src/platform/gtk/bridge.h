#pragma once

#include <webkit2/webkit2.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/gtk/bridge_request.h"
#include "platform/gtk/main_thread.h"
#include "platform/gtk/page_channel.h"
#include "support/event_sink.h"
#include "support/expected.h"
#include "support/json.h"

namespace daon::gtk {

// Runs one command of the table and calls `answer` exactly once, on the main thread.
using CommandInvoker = std::function<void(const std::string& command, const Json& args,
                                          std::function<void(const Result<Json>&)> answer)>;

// The page's only way to the platform: the commands of the table the page may use (the shell's,
// the folder dialog, the update facility). Every call is answered exactly once; answers and
// events reach the page on the main thread, in the order they were produced. Lives as long as
// the web view.
class Bridge {
 public:
  Bridge(WebKitWebView* view, MainThread& main_thread);
  Bridge(const Bridge&) = delete;
  Bridge& operator=(const Bridge&) = delete;

  // Installs the script and the message channel; call before the page is loaded.
  void attach(bool with_updater, const std::optional<std::string>& managed_by = std::nullopt);

  // Serves a new web view in place of the released one (then `attach` it again), or none while
  // the page is released (events are then dropped). Calls of the old page still unanswered are
  // forgotten: their answers have nobody to go to.
  void rebind(WebKitWebView* view);

  // Whether every call of the page has been answered.
  bool idle() const { return pending_.empty(); }

  // The last progress of the run under way (a folder's or the tray's pass), if one is; main
  // thread only. A page made during the run starts from it.
  const std::optional<Json>& run_in_progress() const { return run_progress_; }

  // Commands become reachable once the shell has built them: those named in `page_commands`,
  // the page's list. Any other name is refused.
  void serve_commands(CommandInvoker invoke, std::vector<std::string> page_commands);

  // Events for the page; callable from any thread.
  EventSink& events() { return events_; }

 private:
  class Events final : public EventSink {
   public:
    explicit Events(Bridge& bridge) : bridge_(bridge) {}
    void emit(std::string_view event, const Json& payload) override;

   private:
    Bridge& bridge_;
  };

  static void on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* message,
                                gpointer self);

  void receive(std::string_view text);
  void note_progress(const Json& payload);
  void settle(const CallKey& call, const Result<Json>& outcome);

  WebKitWebView* view_;
  MainThread& main_thread_;
  PageChannel page_;
  Events events_{*this};
  CommandInvoker commands_;
  std::set<std::string, std::less<>> page_commands_;

  // Main thread only: the calls not answered yet. A call is answered once; a message that
  // repeats a pending call is ignored.
  std::set<CallKey> pending_;
  std::optional<Json> run_progress_;
};

}  // namespace daon::gtk
