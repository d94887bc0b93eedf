#include "platform/gtk/main_window.h"

#include "platform/gtk/web_view.h"

namespace daon::gtk {

namespace {

constexpr int kWidth = 560;
constexpr int kHeight = 500;
constexpr int kMinWidth = 500;
constexpr int kMinHeight = 420;

gboolean on_delete(GtkWidget* window, GdkEvent*, gpointer) {
  gtk_widget_hide(window);
  return TRUE;
}

}  // namespace

MainWindow::MainWindow()
    : window_(GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL))), view_(create_web_view()) {
  gtk_widget_set_name(GTK_WIDGET(window_), "main");
  gtk_window_set_role(window_, "main");
  gtk_window_set_title(window_, "다온결");
  gtk_window_set_default_size(window_, kWidth, kHeight);
  GdkGeometry limits{};
  limits.min_width = kMinWidth;
  limits.min_height = kMinHeight;
  gtk_window_set_geometry_hints(window_, nullptr, &limits, GDK_HINT_MIN_SIZE);
  gtk_window_set_skip_taskbar_hint(window_, TRUE);
  gtk_window_set_skip_pager_hint(window_, TRUE);
  g_signal_connect(window_, "delete-event", G_CALLBACK(&on_delete), nullptr);

  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  gtk_widget_show(GTK_WIDGET(view_));
  // Shown (or not) by the setup step, so a later start never flashes the window.
  gtk_widget_realize(GTK_WIDGET(window_));
}

void MainWindow::show() {
  gtk_widget_show(GTK_WIDGET(window_));
}

void MainWindow::hide() {
  gtk_widget_hide(GTK_WIDGET(window_));
}

void MainWindow::focus() {
  gtk_window_present(window_);
}

}  // namespace daon::gtk
