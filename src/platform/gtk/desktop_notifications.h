#pragma once

#include <gio/gio.h>

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>

namespace daon::gtk {

// Desktop notifications through the freedesktop notification service on the session bus
// (org.freedesktop.Notifications), each offering to open the window. Without a service, or
// without a session bus, nothing is shown and nothing fails. Main thread only.
class DesktopNotifications {
 public:
  DesktopNotifications() = default;
  DesktopNotifications(const DesktopNotifications&) = delete;
  DesktopNotifications& operator=(const DesktopNotifications&) = delete;
  ~DesktopNotifications();

  // `open_window` is called when the user clicks one of the app's notifications.
  void on_open_window(std::function<void()> open_window) { open_window_ = std::move(open_window); }

  // Shows `body` under the app's name; replaces the notification last sent with the same `tag`.
  void send(std::string_view tag, const std::string& body);

 private:
  bool connect();
  static void on_sent(GObject* bus, GAsyncResult* result, gpointer self);
  static void on_action(GDBusConnection*, const char*, const char*, const char*, const char*,
                        GVariant* parameters, gpointer self);

  GDBusConnection* bus_ = nullptr;
  GCancellable* cancellable_ = nullptr;
  unsigned subscription_ = 0;
  std::function<void()> open_window_;
  std::map<std::string, uint32_t, std::less<>> by_tag_;  // the service's id of each tag's last one
  std::set<uint32_t> ours_;
};

}  // namespace daon::gtk
