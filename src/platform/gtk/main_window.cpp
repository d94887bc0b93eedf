#include "platform/gtk/main_window.h"

#include "platform/gtk/gobject_ptr.h"
#include "platform/gtk/web_view.h"
#include "ui/assets.h"

namespace daon::gtk {

namespace {

// The brand image the page shows, also the window's icon (the task bar, the window switcher).
void set_brand_icon(GtkWindow* window) {
  const ui::Asset* image = ui::find_page_asset("/daongyeol_img.png");
  if (image == nullptr) return;
  GObjectPtr<GdkPixbufLoader> loader(gdk_pixbuf_loader_new());
  const auto* bytes = reinterpret_cast<const guchar*>(image->bytes.data());
  bool loaded = gdk_pixbuf_loader_write(loader.get(), bytes, image->bytes.size(), nullptr) &&
                gdk_pixbuf_loader_close(loader.get(), nullptr);
  GdkPixbuf* image_pixbuf = loaded ? gdk_pixbuf_loader_get_pixbuf(loader.get()) : nullptr;
  if (image_pixbuf == nullptr) return;
  // Window managers take icons of the usual sizes; one large image is too much for them.
  GList* icons = nullptr;
  for (int size : {16, 32, 48, 64, 128}) {
    icons = g_list_append(icons,
                          gdk_pixbuf_scale_simple(image_pixbuf, size, size, GDK_INTERP_BILINEAR));
  }
  gtk_window_set_icon_list(window, icons);
  g_list_free_full(icons, g_object_unref);
}

}  // namespace

MainWindow::MainWindow()
    : window_(GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL))), view_(nullptr) {
  set_in_taskbar(false);
  set_brand_icon(window_);
  g_signal_connect(window_, "delete-event", G_CALLBACK(&MainWindow::on_delete), this);
  // Before the page sees the key: the window's own shortcuts win over the page's.
  g_signal_connect(window_, "key-press-event", G_CALLBACK(&MainWindow::on_key_press), this);
}

void MainWindow::release_view() {
  if (view_ == nullptr) return;
  gtk_widget_destroy(GTK_WIDGET(view_));
  view_ = nullptr;
}

WebKitWebView* MainWindow::create_view() {
  if (view_ != nullptr) return view_;
  view_ = create_web_view();
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  gtk_widget_show(GTK_WIDGET(view_));
  // A window shown before its view came has no focus widget: the keys go to the page.
  gtk_widget_grab_focus(GTK_WIDGET(view_));
  return view_;
}

bool MainWindow::automated() const {
  return view_ != nullptr && webkit_web_view_is_controlled_by_automation(view_);
}

bool MainWindow::visible() const { return gtk_widget_get_visible(GTK_WIDGET(window_)); }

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

void MainWindow::set_in_taskbar(bool in_taskbar) {
  gtk_window_set_skip_taskbar_hint(window_, !in_taskbar);
  gtk_window_set_skip_pager_hint(window_, !in_taskbar);
}

void MainWindow::set_startup_id(const std::string& startup_id) {
  if (!startup_id.empty()) gtk_window_set_startup_id(window_, startup_id.c_str());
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
