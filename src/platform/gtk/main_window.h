#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <string>

#include "shell/app_config.h"

namespace daon::gtk {

// The one window and its web view: out of the task bar and pager while a tray shows the app, an
// ordinary task-bar window otherwise. A close request goes to the handler (which hides the
// window) and never destroys anything: the window lives as long as the process. The window starts
// without a web view; `create_view` makes one when the page is first needed.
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
  // The page's web view; none before the page is first needed and while it is released.
  WebKitWebView* view() const { return view_; }

  // Ends the page: the web view goes, and with it its web processes; the window stays.
  void release_view();
  // A web view in the window when it has none (at first, or after release_view).
  WebKitWebView* create_view();
  // Whether the window's page is driven by WebDriver (test builds only): it is then never
  // released, since the driver knows only the view it was given.
  bool automated() const;
  bool visible() const;

  void set_in_taskbar(bool in_taskbar);
  // The startup-notification id of the launch that asks for the window next (may be empty).
  void set_startup_id(const std::string& startup_id);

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
