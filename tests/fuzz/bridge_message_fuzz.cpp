// Feeds arbitrary bytes to the reader of the page's bridge messages. Nothing may crash, whatever
// the nesting or bytes; a refusal that names a call carries a text the page can receive, and a
// request read is one the reader accepts again as it is.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "error_text_check.h"
#include "platform/gtk/bridge_request.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace daon;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  gtk::BridgeMessage message = gtk::read_bridge_message(text);
  check_error_text(message.request);
  if (message.request && !message.call) __builtin_trap();
  if (message.request) {
    const gtk::BridgeRequest& request = *message.request;
    Json again = {{"token", request.key.token}, {"id", request.key.id}, {"kind", "invoke"},
                  {"command", request.command}, {"args", request.args}};
    auto reread = gtk::read_bridge_message(again.dump(-1, ' ', false, Json::error_handler_t::replace));
    if (!reread.request || reread.request->key != request.key) __builtin_trap();
  }
  return 0;
}
