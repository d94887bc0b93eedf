#pragma once

namespace daon::gtk {

// Makes the app (and so its page's `prefers-color-scheme`) follow the desktop's dark preference:
// the GTK setting as the user's GTK configuration has it, overridden by the freedesktop settings
// portal's org.freedesktop.appearance color-scheme where a portal answers, also when it changes
// later. Call once on the main thread after gtk_init.
void follow_desktop_color_scheme();

}  // namespace daon::gtk
