/*
 * Keeps a yes or no answer on whether a tray host is registered, by asking the watcher over D-Bus.
 * The first question blocks; later ones are asynchronous, triggered by the watcher's signals or by
 * its name appearing, while the name vanishing means no at once. Later answers pass through set,
 * which reports changes alone. The callbacks hold a raw pointer to the object, so the destructor
 * has to detach them.
 */
#include "platform/gtk/tray_host.h"

#include "platform/gtk/gobject_ptr.h"

namespace daon::gtk {

namespace {

constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";
constexpr const char* kWatcherPath = "/StatusNotifierWatcher";
constexpr const char* kWatcherInterface = "org.kde.StatusNotifierWatcher";
constexpr int kAnswerTimeoutMs = 2000;

// The returned value is floating and is consumed by the call it is passed to, so each call needs a
// new one.
GVariant* host_property_request() {
  return g_variant_new("(ss)", kWatcherInterface, "IsStatusNotifierHostRegistered");
}

// The answer of Properties.Get: (<true>) when a host is registered.
bool host_registered(GVariant* answer) {
  if (answer == nullptr || !g_variant_is_of_type(answer, G_VARIANT_TYPE("(v)"))) return false;
  GVariant* boxed = nullptr;
  g_variant_get(answer, "(v)", &boxed);
  bool registered =
      g_variant_is_of_type(boxed, G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(boxed) != FALSE;
  g_variant_unref(boxed);
  return registered;
}

}  // namespace

TrayHostWatch::~TrayHostWatch() {
  if (cancellable_ != nullptr) {
    // A question still under way ends as cancelled, and on_answer then returns without touching
    // this object.
    g_cancellable_cancel(cancellable_);
    g_object_unref(cancellable_);
  }
  if (name_watch_ != 0) g_bus_unwatch_name(name_watch_);
  if (bus_ != nullptr) {
    if (subscription_ != 0) g_dbus_connection_signal_unsubscribe(bus_, subscription_);
    g_object_unref(bus_);
  }
}

void TrayHostWatch::start(std::function<void(bool present)> changed) {
  bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (bus_ == nullptr) return;
  cancellable_ = g_cancellable_new();

  GVariant* answer = g_dbus_connection_call_sync(
      bus_, kWatcherName, kWatcherPath, "org.freedesktop.DBus.Properties", "Get",
      host_property_request(), G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NO_AUTO_START,
      kAnswerTimeoutMs, nullptr, nullptr);
  present_ = host_registered(answer);
  if (answer != nullptr) g_variant_unref(answer);
  // Stored after the first answer, so that one is not reported; the caller reads it with
  // present().
  changed_ = std::move(changed);

  // Hosts announce themselves with signals; some watchers only send PropertiesChanged.
  subscription_ = g_dbus_connection_signal_subscribe(
      bus_, kWatcherName, nullptr, nullptr, kWatcherPath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
      &TrayHostWatch::on_watcher_signal, this, nullptr);
  // If the name already has an owner, on_name_appeared follows soon and asks again, which catches
  // a change that fell between the first answer and the subscription.
  name_watch_ = g_bus_watch_name_on_connection(bus_, kWatcherName, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                               &TrayHostWatch::on_name_appeared,
                                               &TrayHostWatch::on_name_vanished, this, nullptr);
}

void TrayHostWatch::ask() {
  g_dbus_connection_call(bus_, kWatcherName, kWatcherPath, "org.freedesktop.DBus.Properties", "Get",
                         host_property_request(), G_VARIANT_TYPE("(v)"),
                         G_DBUS_CALL_FLAGS_NO_AUTO_START, kAnswerTimeoutMs, cancellable_,
                         &TrayHostWatch::on_answer, this);
}

void TrayHostWatch::on_answer(GObject* bus, GAsyncResult* result, gpointer self) {
  GError* raw_error = nullptr;
  GVariant* answer = g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, &raw_error);
  GErrorPtr error(raw_error);
  // The object may be gone by now, so self must not be used. Other errors leave a null answer,
  // which counts as no host.
  if (error && g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED)) return;
  static_cast<TrayHostWatch*>(self)->set(host_registered(answer));
  if (answer != nullptr) g_variant_unref(answer);
}

void TrayHostWatch::on_name_appeared(GDBusConnection*, const char*, const char*, gpointer self) {
  static_cast<TrayHostWatch*>(self)->ask();
}

void TrayHostWatch::on_name_vanished(GDBusConnection*, const char*, gpointer self) {
  static_cast<TrayHostWatch*>(self)->set(false);
}

void TrayHostWatch::on_watcher_signal(GDBusConnection*, const char*, const char*, const char*,
                                      const char*, GVariant*, gpointer self) {
  // The signal's contents are ignored; a fresh question gives the state whichever signal came.
  static_cast<TrayHostWatch*>(self)->ask();
}

void TrayHostWatch::set(bool present) {
  if (present == present_) return;
  present_ = present;
  if (changed_) changed_(present);
}

}  // namespace daon::gtk
