/*
 * Produces the script that forms the page's side of the bridge. Each call takes the next id and
 * parks its promise in a map until `__native.answer` brings that id back with this document's
 * token; the parsed JSON then resolves or rejects it. Arguments that cannot be written as JSON
 * reject the promise before anything is sent. Events go to a copy of the handler set, so a handler
 * may unsubscribe during delivery, and one that throws does not keep the others from running.
 */
#include "platform/gtk/bridge_script.h"

#include "support/json.h"

namespace daon::gtk {

namespace {

// Runs before the page's own script and defines the page's one global of the platform. WebKit
// keeps `window.webkit.messageHandlers` visible too; whatever arrives there is checked exactly
// like the calls of `window.daongyeol`.
constexpr std::string_view kScript = R"js((() => {
  "use strict";
  const handlers = window.webkit && window.webkit.messageHandlers;
  const channel = handlers && handlers.daongyeol;
  if (!channel || window.daongyeol) return;
  const send = channel.postMessage.bind(channel);

  // This document's calls are told apart from any earlier document's by a random token.
  const token = Array.from(crypto.getRandomValues(new Uint32Array(4)),
                           (word) => word.toString(16).padStart(8, "0")).join("");
  const pending = new Map();     // call id -> { resolve, reject }
  const listeners = new Map();   // event name -> Set of handlers
  let nextId = 1;

  function call(command, args) {
    return new Promise((resolve, reject) => {
      const id = nextId++;
      let text;
      try {
        text = JSON.stringify({
          kind: "invoke",
          token,
          id,
          command: String(command),
          args: args === undefined ? {} : args,
        });
      } catch (error) {
        reject(String(error));
        return;
      }
      pending.set(id, { resolve, reject });
      send(text);
    });
  }

  function deliver(handler, value) {
    try {
      handler(value);
    } catch (error) {
      console.error(error);
    }
  }

  const native = Object.freeze({
    answer(callToken, id, ok, json) {
      if (callToken !== token) return;
      const call = pending.get(id);
      if (!call) return;
      pending.delete(id);
      const value = JSON.parse(json);
      if (ok) call.resolve(value); else call.reject(value);
    },
    event(name, json) {
      const handlers = listeners.get(name);
      if (!handlers) return;
      const payload = JSON.parse(json);
      for (const handler of Array.from(handlers)) deliver(handler, { event: name, payload });
    },
  });

  function listen(event, handler) {
    const name = String(event);
    if (typeof handler !== "function") return Promise.reject("listen needs a handler function");
    let handlers = listeners.get(name);
    if (!handlers) listeners.set(name, handlers = new Set());
    const entry = (value) => handler(value);
    handlers.add(entry);
    return Promise.resolve(() => {
      handlers.delete(entry);
      if (handlers.size === 0 && listeners.get(name) === handlers) listeners.delete(name);
    });
  }

  function offer(update) {
    return Object.freeze(Object.assign({}, update, {
      // The download's progress arrives as "update-download" events.
      downloadAndInstall() {
        return call("plugin:updater|download_and_install", { rid: update.rid })
          .then(() => undefined);
      },
    }));
  }

  const bridge = {
    invoke: (command, args) => call(command, args),
    listen,
    dialog: Object.freeze({
      open: (options) => call("plugin:dialog|open", options === undefined ? {} : options),
    }),
  };
  if (WITH_UPDATER) {
    bridge.updater = Object.freeze({
      check: () => call("plugin:updater|check", {})
        .then((update) => (update === null ? null : offer(update))),
      managedBy: MANAGED_BY,
    });
  }
  Object.defineProperty(bridge, "__native", { value: native });
  Object.defineProperty(window, "daongyeol", { value: Object.freeze(bridge), enumerable: true });
})();
)js";

}  // namespace

// Fills the two placeholders in a copy of kScript by plain text replacement. WITH_UPDATER becomes
// true or false, and with false the branch that adds `updater` to the bridge never runs, so the
// page can tell by its absence. MANAGED_BY becomes a string literal or null.
std::string bridge_script(bool with_updater, const std::optional<std::string>& managed_by) {
  std::string script(kScript);
  const std::string_view flag = "WITH_UPDATER";
  // Only the first occurrence is replaced, so a placeholder's name must not appear earlier in the
  // script, not even in a comment. It must also be present: replace throws std::out_of_range when
  // find returns npos.
  script.replace(script.find(flag), flag.size(), with_updater ? "true" : "false");
  const std::string_view manager = "MANAGED_BY";
  // Writing the text as JSON adds the quotes and escapes, so a"b becomes the literal "a\"b" and
  // cannot end the string early.
  std::string value = managed_by ? Json(*managed_by).dump() : "null";
  // The caller's text goes in last, so nothing within it is ever searched for a placeholder.
  script.replace(script.find(manager), manager.size(), value);
  return script;
}

}  // namespace daon::gtk
