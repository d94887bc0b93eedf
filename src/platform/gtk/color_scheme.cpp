/*
 * Sets GTK's prefer-dark property from the desktop portal's color-scheme value. The property as
 * GTK configured it is saved first; then two paths feed the same apply step, one Read call for the
 * current value and a signal subscription for later changes. The saved value is used again
 * whenever the portal states no preference. Without a session bus nothing is changed.
 */
#include "platform/gtk/color_scheme.h"

#include <gio/gio.h>
#include <gtk/gtk.h>

#include "platform/gtk/gobject_ptr.h"

namespace daon::gtk {

namespace {

constexpr const char* kPortalName = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kSettingsInterface = "org.freedesktop.portal.Settings";
constexpr const char* kAppearance = "org.freedesktop.appearance";
constexpr const char* kColorScheme = "color-scheme";

// The portal's values: 0 no preference, 1 prefer dark, 2 prefer light.
constexpr guint32 kPreferDark = 1;
constexpr guint32 kPreferLight = 2;

struct ColorSchemeState {
  // Kept referenced for the life of the process, as the signal subscription lives on this
  // connection.
  GObjectPtr<GDBusConnection> bus;
  gboolean gtk_prefers_dark = FALSE;  // the GTK setting before the portal had a say
};

ColorSchemeState& state() {
  static ColorSchemeState shared;
  return shared;
}

// Starts from a reference of its own, so each pass of the loop can drop the outer variant while
// the caller's stays valid. A 1 inside two variants takes two passes and sets dark to TRUE; a 0
// falls back to gtk_prefers_dark.
void apply_portal_value(GVariant* value) {
  // Read answers the value inside one or two variants, depending on the portal's version.
  GVariant* inner = g_variant_ref(value);
  while (g_variant_is_of_type(inner, G_VARIANT_TYPE_VARIANT)) {
    GVariant* unwrapped = g_variant_get_variant(inner);
    g_variant_unref(inner);
    inner = unwrapped;
  }
  // A value of another type leaves the setting as it is.
  if (g_variant_is_of_type(inner, G_VARIANT_TYPE_UINT32)) {
    const guint32 scheme = g_variant_get_uint32(inner);
    const gboolean dark = scheme == kPreferDark    ? TRUE
                          : scheme == kPreferLight ? FALSE
                                                   : state().gtk_prefers_dark;
    g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", dark, nullptr);
  }
  g_variant_unref(inner);
}

void on_setting_changed(GDBusConnection*, const char*, const char*, const char*, const char*,
                        GVariant* parameters, gpointer) {
  const char* name_space = nullptr;
  const char* key = nullptr;
  GVariant* value = nullptr;
  // Both strings point into `parameters` and must not be freed; `value` is a new reference,
  // released below.
  g_variant_get(parameters, "(&s&sv)", &name_space, &key, &value);
  if (g_strcmp0(name_space, kAppearance) == 0 && g_strcmp0(key, kColorScheme) == 0) {
    apply_portal_value(value);
  }
  g_variant_unref(value);
}

void on_read(GObject* bus, GAsyncResult* result, gpointer) {
  GError* raw_error = nullptr;
  GVariant* answer = g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, &raw_error);
  GErrorPtr error(raw_error);
  // No portal, or one without the key: the GTK setting stands.
  if (answer == nullptr) return;
  GVariant* value = nullptr;
  g_variant_get(answer, "(v)", &value);
  apply_portal_value(value);
  g_variant_unref(value);
  g_variant_unref(answer);
}

}  // namespace

void follow_desktop_color_scheme() {
  ColorSchemeState& shared = state();
  // Must be read before the portal is asked: apply_portal_value writes this same property, so a
  // later read could return the override.
  g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme",
               &shared.gtk_prefers_dark, nullptr);

  GError* raw_error = nullptr;
  shared.bus.reset(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &raw_error));
  GErrorPtr error(raw_error);
  if (!shared.bus) return;

  // Subscribed before the Read call, so that a change made while the call is under way is not
  // missed.
  g_dbus_connection_signal_subscribe(
      shared.bus.get(), kPortalName, kSettingsInterface, "SettingChanged", kPortalPath, nullptr,
      G_DBUS_SIGNAL_FLAGS_NONE, &on_setting_changed, nullptr, nullptr);
  g_dbus_connection_call(shared.bus.get(), kPortalName, kPortalPath, kSettingsInterface, "Read",
                         g_variant_new("(ss)", kAppearance, kColorScheme), G_VARIANT_TYPE("(v)"),
                         G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &on_read, nullptr);
}

}  // namespace daon::gtk
