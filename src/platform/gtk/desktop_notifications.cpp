/*
 * Sends notifications over D-Bus and opens the window when one is clicked. The first send connects
 * to the session bus and subscribes to clicks. Each Notify call is asynchronous: on_sent stores
 * the id the service answers with, which a later send with the same tag uses to replace the
 * notification and on_action uses to recognise the app's own.
 */
#include "platform/gtk/desktop_notifications.h"

#include <cstdio>
#include <memory>

#include "platform/gtk/gobject_ptr.h"

namespace daon::gtk {

namespace {

constexpr const char* kServiceName = "org.freedesktop.Notifications";
constexpr const char* kServicePath = "/org/freedesktop/Notifications";
constexpr const char* kServiceInterface = "org.freedesktop.Notifications";
constexpr const char* kOpenAction = "default";
constexpr int kAnswerTimeoutMs = 5000;

// What one Notify call waits for: the tag whose id the answer is.
struct Sending {
  DesktopNotifications* notifications;
  std::string tag;
};

}  // namespace

// Calls still under way finish as cancelled from the main loop later, when this object is gone;
// on_sent then frees its Sending and returns before using the pointer to it. Unsubscribing needs
// the bus, so the bus is released last.
DesktopNotifications::~DesktopNotifications() {
  if (cancellable_ != nullptr) {
    g_cancellable_cancel(cancellable_);
    g_object_unref(cancellable_);
  }
  if (bus_ != nullptr) {
    if (subscription_ != 0) g_dbus_connection_signal_unsubscribe(bus_, subscription_);
    g_object_unref(bus_);
  }
}

bool DesktopNotifications::connect() {
  // A failed attempt leaves bus_ null, so the next send tries again.
  if (bus_ != nullptr) return true;
  GError* raw_error = nullptr;
  bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &raw_error);
  GErrorPtr error(raw_error);
  if (bus_ == nullptr) {
    std::fprintf(stderr, "daongyeol: no desktop notifications: %s\n",
                 error ? error->message : "no session bus");
    return false;
  }
  cancellable_ = g_cancellable_new();
  subscription_ = g_dbus_connection_signal_subscribe(
      bus_, kServiceName, kServiceInterface, "ActionInvoked", kServicePath, nullptr,
      G_DBUS_SIGNAL_FLAGS_NONE, &DesktopNotifications::on_action, this, nullptr);
  return true;
}

void DesktopNotifications::send(std::string_view tag, const std::string& body) {
  if (!connect()) return;
  const auto last = by_tag_.find(tag);
  // To the service 0 means a new notification. The first send for a tag passes 0; once that is
  // answered with 7, say, the next one passes 7 and takes its place.
  const uint32_t replaces = last == by_tag_.end() ? 0 : last->second;

  GVariantBuilder actions;
  g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
  // Actions are a flat list of pairs: the key that ActionInvoked reports, then the label shown to
  // the user.
  g_variant_builder_add(&actions, "s", kOpenAction);
  g_variant_builder_add(&actions, "s", "창 열기");
  GVariantBuilder hints;
  g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string("daongyeol"));
  // g_variant_new consumes both builders, and -1 leaves the display time to the service.
  GVariant* arguments = g_variant_new("(susssasa{sv}i)", "다온결", replaces, "daongyeol", "다온결",
                                      body.c_str(), &actions, &hints, -1);
  auto* sending = new Sending{this, std::string(tag)};
  g_dbus_connection_call(bus_, kServiceName, kServicePath, kServiceInterface, "Notify", arguments,
                         G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, kAnswerTimeoutMs,
                         cancellable_, &DesktopNotifications::on_sent, sending);
}

void DesktopNotifications::on_sent(GObject* bus, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Sending> sending(static_cast<Sending*>(data));
  GError* raw_error = nullptr;
  GVariant* answer = g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, &raw_error);
  GErrorPtr error(raw_error);
  if (answer == nullptr) {
    // Cancellation comes from the destructor and is no failure worth reporting.
    if (error && !g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
      std::fprintf(stderr, "daongyeol: a desktop notification was not shown: %s\n",
                   error->message);
    }
    return;
  }
  uint32_t id = 0;
  g_variant_get(answer, "(u)", &id);
  g_variant_unref(answer);
  // The tag keeps just its newest id, while ours_ also keeps the earlier ones.
  sending->notifications->by_tag_[sending->tag] = id;
  sending->notifications->ours_.insert(id);
}

void DesktopNotifications::on_action(GDBusConnection*, const char*, const char*, const char*,
                                     const char*, GVariant* parameters, gpointer self) {
  // g_variant_get requires a matching type, so a signal of another shape is dropped first.
  if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(us)"))) return;
  uint32_t id = 0;
  const char* action = nullptr;
  g_variant_get(parameters, "(u&s)", &id, &action);
  auto* notifications = static_cast<DesktopNotifications*>(self);
  // The service also signals clicks on other applications' notifications; the id tells them apart.
  if (!notifications->ours_.contains(id) || std::string_view(action) != kOpenAction) return;
  if (notifications->open_window_) notifications->open_window_();
}

}  // namespace daon::gtk
