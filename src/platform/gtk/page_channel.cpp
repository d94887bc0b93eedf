/*
 * Sends call results and named events into the web view by running a script statement with the
 * values as its arguments. Both kinds of message turn their payload into JSON text, pack it into a
 * GVariant dictionary and pass that to one shared method, which starts the script or discards the
 * dictionary. Nothing waits for the script: its completion callback only frees what came back.
 */
#include "platform/gtk/page_channel.h"

#include <string>

#include "platform/gtk/bridge_script.h"

namespace daon::gtk {

namespace {

void finished(GObject* view, GAsyncResult* result, gpointer) {
  // A page that is loading or gone has nobody to receive the value; that is not an error here.
  GError* error = nullptr;
  JSCValue* value =
      webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
  if (value != nullptr) g_object_unref(value);
  if (error != nullptr) g_error_free(error);
}

class Arguments {
 public:
  Arguments() { g_variant_builder_init(&builder_, G_VARIANT_TYPE_VARDICT); }
  // A double is exact for whole numbers only up to 2^53, so a larger value is rounded:
  // 9007199254740993 becomes 9007199254740992.
  Arguments& number(const char* key, uint64_t value) {
    return add(key, g_variant_new_double(static_cast<double>(value)));
  }
  // Passed as 1 or 0: the page's function arguments take no GVariant booleans.
  Arguments& flag(const char* key, bool value) {
    return add(key, g_variant_new_double(value ? 1 : 0));
  }
  Arguments& text(const char* key, const std::string& value) {
    return add(key, g_variant_new_string(value.c_str()));
  }
  GVariant* end() { return g_variant_builder_end(&builder_); }

 private:
  // The builder takes over the floating `value`, so callers have nothing to release.
  Arguments& add(const char* key, GVariant* value) {
    g_variant_builder_add(&builder_, "{sv}", key, value);
    return *this;
  }
  GVariantBuilder builder_;
};

}  // namespace

std::string to_json_text(const Json& value) {
  // With `replace`, bad bytes cannot make `dump` throw, as its default strict handler would.
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

void PageChannel::answer(const CallKey& call, const Result<Json>& outcome) {
  std::string json = outcome ? to_json_text(*outcome) : to_json_text(Json(outcome.error()));
  run(kAnswerCall, Arguments()
                       .text("token", call.token)
                       .number("id", call.id)
                       .flag("ok", outcome.has_value())
                       .text("json", json)
                       .end());
}

void PageChannel::event(std::string_view name, const Json& payload) {
  // GVariant strings must be valid UTF-8, and unlike the payload the name gets no replacement
  // pass, so a bad one drops the event.
  if (!g_utf8_validate(name.data(), static_cast<gssize>(name.size()), nullptr)) return;
  run(kEventCall,
      Arguments().text("name", std::string(name)).text("json", to_json_text(payload)).end());
}

void PageChannel::run(std::string_view statement, GVariant* arguments) {
  if (view_ == nullptr) {
    // The page is released: nobody receives it (the floating value is sunk and freed).
    g_variant_unref(g_variant_ref_sink(arguments));
    return;
  }
  webkit_web_view_call_async_javascript_function(view_, statement.data(),
                                                 static_cast<gssize>(statement.size()), arguments,
                                                 nullptr, nullptr, nullptr, &finished, nullptr);
}

}  // namespace daon::gtk
