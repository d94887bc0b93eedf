#include "platform/gtk/web_view.h"

#include <cstdio>
#include <string>

#include "platform/gtk/asset_scheme.h"
#include "platform/gtk/content_filter.h"
#include "platform/gtk/gobject_ptr.h"
#include "platform/gtk/test_build.h"

namespace daon::gtk {

namespace {

#ifdef NDEBUG
constexpr bool kDeveloperTools = false;
#else
constexpr bool kDeveloperTools = true;
#endif

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  if (uri != nullptr && is_app_uri(uri)) {
    webkit_policy_decision_use(decision);
  } else {
    webkit_policy_decision_ignore(decision);
  }
  return TRUE;
}

// The page is the app's window, not a browser: no Back / Reload menu on a right click. Selecting
// and copying text work as before.
gboolean on_context_menu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*,
                         gpointer) {
  return TRUE;
}

// No permission the page could ask for (location, camera, notifications, ...) is granted.
gboolean on_permission_request(WebKitWebView*, WebKitPermissionRequest* request, gpointer) {
  webkit_permission_request_deny(request);
  return TRUE;
}

// A crashed page comes back as a fresh page; calls it had pending end with it.
void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                               gpointer) {
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
  std::fputs("daongyeol: the page's web process ended; loading the page again\n", stderr);
  webkit_web_view_load_uri(view, page_url().c_str());
}

WebKitSettings* page_settings() {
  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_enable_developer_extras(settings, kDeveloperTools);
  webkit_settings_set_allow_file_access_from_file_urls(settings, FALSE);
  webkit_settings_set_allow_universal_access_from_file_urls(settings, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
  webkit_settings_set_enable_webaudio(settings, FALSE);
  webkit_settings_set_enable_webgl(settings, FALSE);
  webkit_settings_set_enable_media_stream(settings, FALSE);
  // A page of forms and lists paints cheaply on the processor. Composited through GL it costs
  // the web process about 85 MB more, and under a software GL (no graphics driver, a virtual
  // machine) compiling its shaders delays every first paint of a page made anew.
  webkit_settings_set_hardware_acceleration_policy(settings,
                                                   WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  return settings;
}

}  // namespace

WebKitWebView* create_web_view() {
  GObjectPtr<WebKitWebContext> context(webkit_web_context_new_ephemeral());
  register_asset_scheme(context.get());
  webkit_web_context_set_cache_model(context.get(), WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  bool automated = allow_automation(context.get());

  GObjectPtr<WebKitSettings> settings(page_settings());
  configure_test_settings(settings.get());
  GObjectPtr<WebKitUserContentManager> content(webkit_user_content_manager_new());
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW,                      //
                                            "web-context", context.get(),              //
                                            "settings", settings.get(),                //
                                            "user-content-manager", content.get(),     //
                                            "is-controlled-by-automation", automated,  //
                                            nullptr));
  if (automated) serve_automation(context.get(), view);
  g_signal_connect(view, "decide-policy", G_CALLBACK(&on_decide_policy), nullptr);
  g_signal_connect(view, "permission-request", G_CALLBACK(&on_permission_request), nullptr);
  if (!browser_context_menu()) {
    g_signal_connect(view, "context-menu", G_CALLBACK(&on_context_menu), nullptr);
  }
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(&on_web_process_terminated), nullptr);
  return view;
}

void prepare_page(WebKitWebView* view, std::function<void()> ready) {
  install_content_filter(webkit_web_view_get_user_content_manager(view), std::move(ready));
}

void load_page(WebKitWebView* view) { webkit_web_view_load_uri(view, page_url().c_str()); }

void unload_page(WebKitWebView* view) {
  webkit_web_view_load_html(view, "", page_url("/released").c_str());
}

}  // namespace daon::gtk
