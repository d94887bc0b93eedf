/*
 * Drives the test hooks from environment variables, which are read anew on each call. Automation
 * takes two steps: the context is allowed to accept a driver, then a handler is connected that
 * describes the app to each session and answers its request for a view with the one the app
 * already has.
 */
#include <csignal>
#include <cstdlib>
#include <string>

#include "platform/gtk/test_build.h"
#include "updater/updater.h"

namespace daon::gtk {

namespace {

WebKitWebView* on_create_web_view(WebKitAutomationSession*, gpointer view) {
  return WEBKIT_WEB_VIEW(view);
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer view) {
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, "daongyeol");
  webkit_application_info_set_version(info, DAON_VERSION_MAJOR, DAON_VERSION_MINOR,
                                      DAON_VERSION_PATCH);
  webkit_automation_session_set_application_info(session, info);
  // The session holds its own reference to the info, so this one is dropped.
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(&on_create_web_view), view);
}

}  // namespace

bool automation_requested() {
  // WebKitWebDriver tells the program it starts where to reach it through this variable.
  return std::getenv("WEBKIT_INSPECTOR_SESSION_SERVER") != nullptr ||
         std::getenv("WEBKIT_INSPECTOR_SERVER") != nullptr;
}

bool automated_page_follows_window() {
  // The delay variable alone has no effect here; a driver must be present too.
  return automation_requested() && std::getenv("DAON_TEST_PAGE_RELEASE_MS") != nullptr;
}

bool allow_automation(WebKitWebContext* context) {
  bool driven = automation_requested();
  if (driven) webkit_web_context_set_automation_allowed(context, TRUE);
  return driven;
}

bool browser_context_menu() {
  const char* wanted = std::getenv("DAON_TEST_BROWSER_MENU");
  return wanted != nullptr && std::string(wanted) == "1";
}

void serve_automation(WebKitWebContext* context, WebKitWebView* view) {
  g_signal_connect(context, "automation-started", G_CALLBACK(&on_automation_started), view);
}

void configure_test_settings(WebKitSettings* settings) {
  webkit_settings_set_enable_write_console_messages_to_stdout(settings, TRUE);
}

void apply_test_update_settings(updater::UpdaterConfig& config) {
  if (const char* endpoint = std::getenv("DAON_TEST_UPDATE_ENDPOINT"))
    config.endpoints = {endpoint};
  if (const char* ca_file = std::getenv("DAON_TEST_UPDATE_CA_FILE")) config.ca_file = ca_file;
  // The process dies at that step of an install, as a kill -9 would end it.
  if (const char* step = std::getenv("DAON_TEST_UPDATE_KILL_AT")) {
    // Copied into the callback, which runs after this function has returned.
    std::string at = step;
    config.on_install_step = [at](updater::InstallStep reached) {
      if ((at == "extracted" && reached == updater::InstallStep::extracted) ||
          (at == "exchanged" && reached == updater::InstallStep::exchanged)) {
        ::raise(SIGKILL);
      }
    };
  }
}

// The text is read as decimal: "1500" gives 1500, while text that does not start with a number
// gives 0, the same as unset. automated_page_follows_window looks only at whether the variable is
// set, so under a driver it still answers true then.
unsigned page_release_delay_override_ms() {
  const char* text = std::getenv("DAON_TEST_PAGE_RELEASE_MS");
  if (text == nullptr) return 0;
  return static_cast<unsigned>(std::strtoul(text, nullptr, 10));
}

}  // namespace daon::gtk
