/*
 * Keeps the settings in force equal to the file, using one thread of its own. Watcher reports and
 * reload() only set flags under the mutex and wake that thread; it waits until changes have been
 * quiet for kQuietTime, then loads the file, compares and applies. Loading and applying happen
 * outside the mutex, so a slow `apply` does not hold up the watcher.
 */
#include "shell/settings_follower.h"

#include <condition_variable>
#include <mutex>
#include <thread>
#include <variant>

#include "support/path_text.h"
#include "watcher/fs_events.h"

namespace daon::shell {

struct SettingsFollower::State {
  std::string settings_path;
  SettingsInForce& in_force;
  Apply apply;
  Report report;

  // Guards `dirty`, `forced` and `stopping`, which the watcher, reload() and the destructor share
  // with the follower thread.
  std::mutex mutex;
  std::condition_variable changed;
  bool dirty = false;
  bool forced = false;
  bool stopping = false;
  std::optional<std::string> reported_error;  // follower thread only

  std::unique_ptr<watcher::FileSystemWatcher> source;
  std::thread thread;

  State(std::string path, SettingsInForce& force, Apply on_apply, Report on_report)
      : settings_path(std::move(path)),
        in_force(force),
        apply(std::move(on_apply)),
        report(std::move(on_report)) {}

  void mark(bool force) {
    {
      std::lock_guard lock(mutex);
      dirty = true;
      // A forced request stays forced when an ordinary file event follows before the read.
      forced = forced || force;
    }
    changed.notify_all();
  }

  bool names_settings(const watcher::WatcherReport& report_in) const {
    if (std::holds_alternative<watcher::RescanRequest>(report_in)) return true;
    const auto* event = std::get_if<watcher::FsEvent>(&report_in);
    // Reading a file does not change it, and counting access could let the follower's own read
    // wake it again.
    if (event == nullptr || event->kind == watcher::FsEventKind::access) return false;
    for (const auto& path : event->paths) {
      if (same_path(path, settings_path)) return true;
    }
    return false;
  }

  void run() {
    std::unique_lock lock(mutex);
    while (true) {
      changed.wait(lock, [this] { return dirty || stopping; });
      if (stopping) return;
      // A save may come as several events (a hand edit, a copy); read once they are over.
      while (dirty && !stopping) {
        dirty = false;
        // Each new mark restarts the wait: with marks at 0, 100 and 200 ms, the file is read once,
        // at about 350 ms.
        changed.wait_for(lock, kQuietTime, [this] { return dirty || stopping; });
      }
      if (stopping) return;
      // Taken before unlocking, so a reload() that arrives during follow() sets the flags anew and
      // gets its own round.
      const bool force = forced;
      forced = false;
      lock.unlock();
      follow(force);
      lock.lock();
    }
  }

  void follow(bool force) {
    auto loaded = state::load_settings_from_file(settings_path);
    if (!loaded) {
      // An empty `reported_error` equals no text, so the first error is always reported.
      if (reported_error != loaded.error()) report(loaded.error());
      reported_error = loaded.error();
      return;
    }
    reported_error.reset();
    // Compared and replaced within one access, so no other change can come between. With no record
    // in force yet, any loaded one differs. `apply` runs after that access has ended.
    auto take = in_force.with([&](std::optional<state::AppSettings>& current) {
      if (!force && current == *loaded) return false;
      current = *loaded;
      return true;
    });
    if (take && *take) apply(*loaded);
  }
};

Result<std::unique_ptr<SettingsFollower>> SettingsFollower::start(std::string settings_path,
                                                                  SettingsInForce& in_force,
                                                                  Apply apply, Report report) {
  auto state = std::make_shared<State>(std::move(settings_path), in_force, std::move(apply),
                                       std::move(report));
  // The callback holds a plain pointer: the state owns the watcher, and a shared one would keep
  // both alive forever.
  auto source =
      watcher::create_file_system_watcher([state = state.get()](watcher::WatcherReport report_in) {
        if (state->names_settings(report_in)) state->mark(false);
      });
  if (!source) return fail("failed to follow the settings file: " + source.error());
  if (auto watched = (*source)->watch(parent_path(state->settings_path), false); !watched) {
    return fail("failed to follow the settings file: " + watched.error());
  }
  state->source = std::move(*source);
  // Started only after every step that can fail, since destroying a state with a joinable thread
  // would end the program.
  state->thread = std::thread([state = state.get()] { state->run(); });
  // A save between the caller's load and the watch above sent no event: read the file once now.
  state->mark(false);
  return std::unique_ptr<SettingsFollower>(new SettingsFollower(std::move(state)));
}

SettingsFollower::~SettingsFollower() {
  state_->source.reset();  // no more reports after this
  {
    std::lock_guard lock(state_->mutex);
    state_->stopping = true;
  }
  state_->changed.notify_all();
  // Joins the thread that runs `apply` and `report`, so neither of them may destroy the follower.
  if (state_->thread.joinable()) state_->thread.join();
}

void SettingsFollower::reload() { state_->mark(true); }

}  // namespace daon::shell
