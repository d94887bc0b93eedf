#pragma once

#include <gio/gio.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "state/data_dir.h"
#include "support/expected.h"

namespace daon::gtk {

// The running instance's door for later launches of the program: a Unix socket in the private
// runtime folder, named after the data folder whose lock the instance holds. A later launch
// sends one line, "activate" and its startup-notification id, and the running instance answers
// "ok" once it has brought its window up. Only connections of this user's processes are served
// (the peer's uid, SO_PEERCRED), a few at once, each for one short line sent within two seconds.
class InstanceChannel {
 public:
  InstanceChannel() = default;
  InstanceChannel(const InstanceChannel&) = delete;
  InstanceChannel& operator=(const InstanceChannel&) = delete;
  ~InstanceChannel();

  // Call only while holding the single-instance lock of `paths`: a socket left by an earlier run
  // is replaced. `on_activate` runs on the main thread with the launch's startup id (may be
  // empty).
  Status listen(const state::DataPaths& paths,
                std::function<void(const std::string& startup_id)> on_activate);

 private:
  static gboolean on_incoming(GSocketService*, GSocketConnection* connection, GObject*,
                              gpointer self);

  GSocketService* service_ = nullptr;

 public:
  struct Shared;

 private:
  std::shared_ptr<Shared> shared_;
};

// How long a later launch waits for the running instance's door by default: the running instance
// may still be starting up.
inline constexpr std::chrono::milliseconds kDoorPatience{5000};

// From a later launch: asks the instance running on the data folder of `paths` to show its
// window, passing `startup_id` on. Waits up to `patience` for the door to open, then a few
// seconds at most for the answer.
Status activate_running_instance(const state::DataPaths& paths, const std::string& startup_id,
                                 std::chrono::milliseconds patience = kDoorPatience);

// The id a launcher gave this launch (DESKTOP_STARTUP_ID on X11, XDG_ACTIVATION_TOKEN on
// Wayland), read before GTK takes it from the environment; empty when there is none.
std::string launch_startup_id();

}  // namespace daon::gtk
