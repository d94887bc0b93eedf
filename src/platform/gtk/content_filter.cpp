/*
 * Compiles a fixed set of block rules into a WebKit content filter and attaches it to a content
 * manager before the caller is told to go on. Compilation is asynchronous: install_content_filter
 * hands the manager and the callback to on_saved in a heap-allocated PendingFilter. A missing
 * runtime folder and a failed compilation both end with a message and no callback.
 */
#include "platform/gtk/content_filter.h"

#include <cstdio>
#include <memory>
#include <string_view>

#include "platform/gtk/gobject_ptr.h"
#include "platform/gtk/runtime_dir.h"

namespace daon::gtk {

namespace {

constexpr std::string_view kFilterId = "daongyeol-own-content-only";

// Later rules win: block everything, then let the application's own scheme and inline data in.
constexpr std::string_view kRules = R"json([
  {"trigger": {"url-filter": ".*"}, "action": {"type": "block"}},
  {"trigger": {"url-filter": "^daongyeol://app/"}, "action": {"type": "ignore-previous-rules"}},
  {"trigger": {"url-filter": "^data:"}, "action": {"type": "ignore-previous-rules"}},
  {"trigger": {"url-filter": "^blob:"}, "action": {"type": "ignore-previous-rules"}},
  {"trigger": {"url-filter": "^about:"}, "action": {"type": "ignore-previous-rules"}}
])json";

// Its reference keeps the manager alive until on_saved has run, even if the caller lets go of it.
struct PendingFilter {
  GObjectPtr<WebKitUserContentManager> manager;
  std::function<void()> ready;
};

void on_saved(GObject* store, GAsyncResult* result, gpointer data) {
  std::unique_ptr<PendingFilter> pending(static_cast<PendingFilter*>(data));
  GError* raw_error = nullptr;
  WebKitUserContentFilter* filter = webkit_user_content_filter_store_save_finish(
      WEBKIT_USER_CONTENT_FILTER_STORE(store), result, &raw_error);
  GErrorPtr error(raw_error);
  // Drops the reference from webkit_user_content_filter_store_new, held until the save has
  // finished.
  g_object_unref(store);
  if (filter == nullptr) {
    std::fprintf(stderr,
                 "daongyeol: failed to compile the content filter: %s; the page is not loaded\n",
                 error ? error->message : "unknown error");
    return;
  }
  // The manager takes its own reference, so the local one can go. `ready` comes last because it
  // may load the page at once.
  webkit_user_content_manager_add_filter(pending->manager.get(), filter);
  webkit_user_content_filter_unref(filter);
  pending->ready();
}

}  // namespace

void install_content_filter(WebKitUserContentManager* manager, std::function<void()> ready) {
  auto folder = private_runtime_dir();
  if (!folder) {
    std::fprintf(stderr,
                 "daongyeol: failed to compile the content filter: %s; the page is not loaded\n",
                 folder.error().c_str());
    return;
  }
  std::string store_path = *folder + "/content-filters";
  WebKitUserContentFilterStore* store = webkit_user_content_filter_store_new(store_path.c_str());
  // The bytes are not copied, which works because kRules lives as long as the program.
  GBytes* rules = g_bytes_new_static(kRules.data(), kRules.size());
  auto* pending = new PendingFilter{
      GObjectPtr<WebKitUserContentManager>(WEBKIT_USER_CONTENT_MANAGER(g_object_ref(manager))),
      std::move(ready)};
  webkit_user_content_filter_store_save(store, std::string(kFilterId).c_str(), rules, nullptr,
                                        &on_saved, pending);
  g_bytes_unref(rules);
}

}  // namespace daon::gtk
