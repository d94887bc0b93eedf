#pragma once

#include <webkit2/webkit2.h>

#include <cstdint>
#include <functional>
#include <set>
#include <string_view>

#include "platform/gtk/main_thread.h"
#include "platform/gtk/page_channel.h"
#include "shell/command_table.h"
#include "shell/task_pool.h"
#include "support/event_sink.h"

namespace daon::gtk {

class UpdateOperations;

// What the bridge runs the page's commands with.
struct CommandHost {
  const shell::CommandTable& table;
  shell::CommandContext& context;
  shell::TaskPool& pool;
};

// The page's only way to the platform: commands of the table, the file dialog and the update
// facility. Every call is answered exactly once; answers and events reach the page on the main
// thread, in the order they were produced. Lives as long as the web view.
class Bridge {
 public:
  Bridge(WebKitWebView* view, GtkWindow* window, MainThread& main_thread);
  Bridge(const Bridge&) = delete;
  Bridge& operator=(const Bridge&) = delete;

  // Installs the script and the message channel; call before the page is loaded.
  void attach(bool with_updater);

  // Commands and updates become reachable once the shell has built them.
  void serve_commands(const CommandHost& host) { commands_.emplace(host); }
  void serve_updates(UpdateOperations* updates) { updates_ = updates; }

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
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self);

  void receive(std::string_view text);
  void run_command(uint64_t id, const std::string& command, const Json& args);
  void run_platform_operation(uint64_t id, const std::string& operation, const Json& args);

  // A function that settles call `id` of the current page from any thread.
  std::function<void(Result<Json>)> settler(uint64_t id);
  void settle(uint64_t generation, uint64_t id, const Result<Json>& outcome);
  void send_call_message(uint64_t generation, uint64_t id, const Json& message);

  WebKitWebView* view_;
  GtkWindow* window_;
  MainThread& main_thread_;
  PageChannel page_;
  Events events_{*this};
  std::optional<CommandHost> commands_;
  UpdateOperations* updates_ = nullptr;

  // Main thread only. A new document starts a new generation; answers meant for an earlier
  // document are dropped, as are answers for calls already settled.
  uint64_t generation_ = 1;
  std::set<uint64_t> pending_;
};

}  // namespace daon::gtk
