#include "platform/gtk/main_window.h"

#include "platform/gtk/web_view.h"

namespace daon::gtk {

MainWindow::MainWindow()
    : window_(GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL))), view_(create_web_view()) {
  gtk_window_set_skip_taskbar_hint(window_, TRUE);
  gtk_window_set_skip_pager_hint(window_, TRUE);
  g_signal_connect(window_, "delete-event", G_CALLBACK(&MainWindow::on_delete), this);
  // Before the page sees the key: the window's own shortcuts win over the page's.
  g_signal_connect(window_, "key-press-event", G_CALLBACK(&MainWindow::on_key_press), this);
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  gtk_widget_show(GTK_WIDGET(view_));
}

void MainWindow::configure(const shell::WindowConfig& config) {
  gtk_widget_set_name(GTK_WIDGET(window_), config.label.c_str());
  gtk_window_set_role(window_, config.label.c_str());
  gtk_window_set_title(window_, config.title.c_str());
  gtk_window_set_default_size(window_, config.width, config.height);
  GdkGeometry limits{};
  limits.min_width = config.min_width;
  limits.min_height = config.min_height;
  gtk_window_set_geometry_hints(window_, nullptr, &limits, GDK_HINT_MIN_SIZE);
}

gboolean MainWindow::on_delete(GtkWidget*, GdkEvent*, gpointer self) {
  static_cast<MainWindow*>(self)->request_close();
  return TRUE;
}

void MainWindow::request_close() {
  if (on_close_) {
    on_close_();
  } else {
    gtk_widget_hide(GTK_WIDGET(window_));
  }
}

// Esc and Ctrl+W hide the window as its close button does; Ctrl+Q quits.
gboolean MainWindow::on_key_press(GtkWidget*, GdkEventKey* event, gpointer self) {
  auto* main_window = static_cast<MainWindow*>(self);
  const guint modifiers = event->state & gtk_accelerator_get_default_mod_mask();
  const guint key = gdk_keyval_to_lower(event->keyval);
  if (modifiers == 0 && key == GDK_KEY_Escape) {
    main_window->request_close();
    return TRUE;
  }
  if (modifiers == GDK_CONTROL_MASK && key == GDK_KEY_w) {
    main_window->request_close();
    return TRUE;
  }
  if (modifiers == GDK_CONTROL_MASK && key == GDK_KEY_q && main_window->on_quit_) {
    main_window->on_quit_();
    return TRUE;
  }
  return FALSE;
}

void MainWindow::show() { gtk_widget_show(GTK_WIDGET(window_)); }

void MainWindow::hide() { gtk_widget_hide(GTK_WIDGET(window_)); }

void MainWindow::focus() { gtk_window_present(window_); }

}  // namespace daon::gtk
