// The bridge: the page's only way out, to the object the application (or a test) provides as
// window.daongyeol.

class Bridge {
  constructor(core) {
    this.core = core;
  }

  invoke(command, args = {}) {
    if (!this.core || typeof this.core.invoke !== "function") {
      return Promise.reject("bridge unavailable");
    }
    return Promise.resolve(this.core.invoke(command, args));
  }

  listen(event, handler) {
    if (!this.core || typeof this.core.listen !== "function") {
      return Promise.reject("bridge unavailable");
    }
    return Promise.resolve(this.core.listen(event, handler));
  }

  openFolderDialog(options) {
    const dialog = this.core && this.core.dialog;
    if (!dialog || typeof dialog.open !== "function") {
      return Promise.reject("bridge unavailable");
    }
    return Promise.resolve(dialog.open(options));
  }

  // The update facility, or null when this build or platform has none.
  updater() {
    const updater = this.core && this.core.updater;
    return updater && typeof updater.check === "function" ? updater : null;
  }
}

export const bridge = new Bridge(window.daongyeol);
