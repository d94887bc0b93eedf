#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace daon::gtk {

// The one window, labelled "main": title "다온결", 560 × 500, at least 500 × 420, never in the
// task bar or pager. Closing it hides it; the window and its page live as long as the process.
class MainWindow {
 public:
  MainWindow();
  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;

  GtkWindow* window() const { return window_; }
  WebKitWebView* view() const { return view_; }

  void show();
  void hide();
  void focus();

 private:
  GtkWindow* window_;
  WebKitWebView* view_;
};

}  // namespace daon::gtk
