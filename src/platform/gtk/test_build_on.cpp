#include <cstdlib>

#include "platform/gtk/test_build.h"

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
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(&on_create_web_view), view);
}

}  // namespace

bool allow_automation(WebKitWebContext* context) {
  // WebKitWebDriver tells the program it starts where to reach it through this variable.
  bool driven = std::getenv("WEBKIT_INSPECTOR_SESSION_SERVER") != nullptr ||
                std::getenv("WEBKIT_INSPECTOR_SERVER") != nullptr;
  if (driven) webkit_web_context_set_automation_allowed(context, TRUE);
  return driven;
}

void serve_automation(WebKitWebContext* context, WebKitWebView* view) {
  g_signal_connect(context, "automation-started", G_CALLBACK(&on_automation_started), view);
}

void configure_test_settings(WebKitSettings* settings) {
  webkit_settings_set_enable_write_console_messages_to_stdout(settings, TRUE);
}

unsigned page_release_delay_override_ms() {
  const char* text = std::getenv("DAON_TEST_PAGE_RELEASE_MS");
  if (text == nullptr) return 0;
  return static_cast<unsigned>(std::strtoul(text, nullptr, 10));
}

}  // namespace daon::gtk
