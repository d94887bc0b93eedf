#pragma once

#include <gio/gio.h>

#include <functional>

namespace daon::gtk {

// Whether the desktop shows tray icons: a StatusNotifierWatcher on the session bus that has a
// host registered (a panel that draws the items). Followed as hosts come and go; without a
// session bus there is no host.
class TrayHostWatch {
 public:
  TrayHostWatch() = default;
  TrayHostWatch(const TrayHostWatch&) = delete;
  TrayHostWatch& operator=(const TrayHostWatch&) = delete;
  ~TrayHostWatch();

  // Asks the bus once and waits for the answer, then follows changes; `changed` is called on the
  // main thread each time the answer turns.
  void start(std::function<void(bool present)> changed);

  bool present() const { return present_; }

 private:
  static void on_name_appeared(GDBusConnection*, const char*, const char*, gpointer self);
  static void on_name_vanished(GDBusConnection*, const char*, gpointer self);
  static void on_watcher_signal(GDBusConnection*, const char*, const char*, const char*,
                                const char*, GVariant*, gpointer self);
  static void on_answer(GObject* bus, GAsyncResult* result, gpointer self);

  void ask();
  void set(bool present);

  GDBusConnection* bus_ = nullptr;
  GCancellable* cancellable_ = nullptr;
  unsigned name_watch_ = 0;
  unsigned subscription_ = 0;
  bool present_ = false;
  std::function<void(bool)> changed_;
};

}  // namespace daon::gtk
