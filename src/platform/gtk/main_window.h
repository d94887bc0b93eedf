#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>

#include "shell/app_config.h"

namespace daon::gtk {

// The one window and its web view, never in the task bar or pager. A close request goes to the
// handler (which hides the window) and never destroys anything: the window and its page live as
// long as the process.
class MainWindow {
 public:
  MainWindow();
  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;

  // Label, title, inner size and minimum size from the fixed configuration.
  void configure(const shell::WindowConfig& config);
  void on_close_request(std::function<void()> handler) { on_close_ = std::move(handler); }
  // Ctrl+Q in the window: the same as the tray's quit.
  void on_quit_request(std::function<void()> handler) { on_quit_ = std::move(handler); }

  GtkWindow* window() const { return window_; }
  WebKitWebView* view() const { return view_; }

  void show();
  void hide();
  void focus();

 private:
  static gboolean on_delete(GtkWidget* window, GdkEvent* event, gpointer self);
  static gboolean on_key_press(GtkWidget* window, GdkEventKey* event, gpointer self);
  void request_close();

  GtkWindow* window_;
  WebKitWebView* view_;
  std::function<void()> on_close_;
  std::function<void()> on_quit_;
};

}  // namespace daon::gtk
