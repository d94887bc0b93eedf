#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "shell/app_state.h"
#include "state/settings.h"
#include "support/expected.h"

namespace daon::shell {

// Follows the settings file as other processes change it (the command line, a hand edit). Its
// folder is watched, since a save replaces the file; once a change has been quiet for a moment
// the file is read, and a record that differs from the one in force becomes the one in force and
// goes to `apply`. A file that cannot be read or parsed changes nothing; its error goes to
// `report` once, and again only after another outcome came between.
class SettingsFollower {
 public:
  using Apply = std::function<void(const state::AppSettings& settings)>;
  using Report = std::function<void(const std::string& error)>;

  static constexpr std::chrono::milliseconds kQuietTime{150};

  // `in_force`, `apply` and `report` must outlive the follower; the two functions are called on
  // the follower's own thread, one call at a time.
  static Result<std::unique_ptr<SettingsFollower>> start(std::string settings_path,
                                                         SettingsInForce& in_force, Apply apply,
                                                         Report report);
  ~SettingsFollower();  // stops following; waits for an `apply` in progress

  // Reads the file now and applies it even when it equals the record in force.
  void reload();

  struct State;

 private:
  explicit SettingsFollower(std::shared_ptr<State> state) : state_(std::move(state)) {}
  std::shared_ptr<State> state_;
};

}  // namespace daon::shell
