// The stand-in for the application's bridge object, installed in the page before its script runs.
// It records every call and answers from a script of answers:
//   answers[name]  the answer to every call of `name`;
//   queues[name]   answers used once each, in order, before answers[name];
// an answer is { ok: value }, { error: "text" }, { echo: "argKey" } (answers with that argument),
// or { defer: true } (stays pending until the test settles it). Names are command names, plus
// "dialog.open", "updater.check" and "downloadAndInstall". Without `updater` in the config the
// page gets no update facility. The test drives the page through window.__testBridge.

export function installTestBridge(config) {
  const clone = (value) => (value === undefined ? undefined : JSON.parse(JSON.stringify(value)));
  const answers = config.answers || {};
  const queues = config.queues || {};
  const calls = [];
  const listeners = {};
  const pending = {};

  function answerFor(name) {
    const queue = queues[name];
    if (queue && queue.length > 0) return queue.shift();
    if (Object.prototype.hasOwnProperty.call(answers, name)) return answers[name];
    return { error: `test bridge: no answer for ${name}` };
  }

  function settle(answer, args, resolve, reject, wrap) {
    if (Object.prototype.hasOwnProperty.call(answer, "error")) {
      reject(answer.error);
    } else if (answer.echo) {
      resolve(wrap(clone(args[answer.echo])));
    } else {
      resolve(wrap(clone(answer.ok)));
    }
  }

  function respond(name, args, wrap = (value) => value) {
    calls.push({ name, args: clone(args) });
    const answer = answerFor(name);
    return new Promise((resolve, reject) => {
      if (answer.defer) {
        (pending[name] ||= []).push({ args, resolve, reject, wrap });
        return;
      }
      settle(answer, args, resolve, reject, wrap);
    });
  }

  function offer(value) {
    if (!value || typeof value !== "object") return value;
    return {
      ...value,
      // Progress goes out as "update-download" events, as the application sends it.
      downloadAndInstall() {
        const script = answerFor("downloadAndInstall.events");
        const result = respond("downloadAndInstall", {});
        for (const event of (script && script.ok) || []) emit("update-download", event);
        return result;
      },
    };
  }

  function emit(event, payload) {
    const handlers = listeners[event] || [];
    for (const handler of handlers) handler({ event, payload: clone(payload) });
    return handlers.length;
  }

  const bridge = {
    invoke(command, args) {
      return respond(command, args === undefined ? {} : args);
    },
    listen(event, handler) {
      calls.push({ name: "listen", args: { event } });
      (listeners[event] ||= []).push(handler);
      return Promise.resolve(() => {
        listeners[event] = listeners[event].filter((entry) => entry !== handler);
      });
    },
    dialog: {
      open(options) {
        return respond("dialog.open", options);
      },
    },
  };
  if (config.updater === "without-check") {
    bridge.updater = {};
  } else if (config.updater) {
    bridge.updater = {
      check() {
        return respond("updater.check", {}, offer);
      },
      // The package manager of a copy the system updates, or null.
      managedBy: config.managedBy ?? null,
    };
  }
  window.daongyeol = bridge;

  window.__testBridge = {
    calls,
    names: () => calls.map((call) => (call.name === "listen" ? `listen:${call.args.event}` : call.name)),
    emit,
    pendingCount: (name) => (pending[name] || []).length,
    settle(name, answer) {
      const entry = (pending[name] || []).shift();
      if (!entry) throw new Error(`nothing pending for ${name}`);
      settle(answer, entry.args, entry.resolve, entry.reject, entry.wrap);
    },
    download(event) {
      emit("update-download", event);
    },
  };
}
