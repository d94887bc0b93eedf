/*
 * Answers WebKit's requests for the app's own scheme with assets looked up by path, and builds and
 * recognises URLs of that origin. Registering the scheme on a context routes its requests to
 * serve_asset, which finishes each one either with the asset's bytes or, through refuse, with a
 * not-found error.
 */
#include "platform/gtk/asset_scheme.h"

#include <string>

#include "platform/gtk/gobject_ptr.h"
#include "ui/assets.h"

namespace daon::gtk {

namespace {

void refuse(WebKitURISchemeRequest* request, std::string_view uri) {
  std::string text = "no such page asset: " + std::string(uri);
  GErrorPtr error(g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, text.c_str()));
  webkit_uri_scheme_request_finish_error(request, error.get());
}

void serve_asset(WebKitURISchemeRequest* request, gpointer) {
  std::string_view uri = webkit_uri_scheme_request_get_uri(request);
  if (!is_app_uri(uri)) return refuse(request, uri);

  GUri* parsed = g_uri_parse(std::string(uri).c_str(), G_URI_FLAGS_NONE, nullptr);
  if (parsed == nullptr) return refuse(request, uri);
  // Copied before the unref, which may free the string the path points into. A query or fragment
  // is left out, so /index.html?x=1 finds /index.html.
  std::string path = g_uri_get_path(parsed);
  g_uri_unref(parsed);

  auto asset = daon::ui::find_page_asset(path);
  if (!asset) return refuse(request, uri);

  // The assets live for the whole process, so the stream can borrow their bytes.
  GObjectPtr<GInputStream> stream(
      g_memory_input_stream_new_from_data(asset->bytes.data(), asset->bytes.size(), nullptr));
  GObjectPtr<WebKitURISchemeResponse> response(
      webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(asset->bytes.size())));
  std::string mime_type(asset->mime_type);
  webkit_uri_scheme_response_set_content_type(response.get(), mime_type.c_str());
  webkit_uri_scheme_response_set_status(response.get(), 200, "OK");
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

}  // namespace

std::string page_url(std::string_view asset_path) {
  return std::string(kAppOrigin) + std::string(asset_path);
}

bool is_app_uri(std::string_view uri) {
  std::string prefix = std::string(kAppOrigin) + "/";
  return uri.substr(0, prefix.size()) == prefix;
}

void register_asset_scheme(WebKitWebContext* context) {
  std::string scheme(kAssetScheme);
  webkit_web_context_register_uri_scheme(context, scheme.c_str(), &serve_asset, nullptr, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_local(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

}  // namespace daon::gtk
