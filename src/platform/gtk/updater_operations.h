#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "shell/command_table.h"
#include "support/event_sink.h"
#include "updater/offer_store.h"
#include "updater/updater.h"

namespace daon::gtk {

inline constexpr std::string_view kUpdateCheckCommand = "plugin:updater|check";
inline constexpr std::string_view kUpdateInstallCommand = "plugin:updater|download_and_install";

// The download's progress for the page, in order, before the install's answer: the payload is
// { event: "Started"|"Progress"|"Finished", data }.
inline constexpr std::string_view kUpdateDownloadEvent = "update-download";

// The page's update facility, served by the updater: a check keeps its offer under a rid;
// downloading and installing takes the offer back by that rid. Both block and run on workers.
class UpdaterOperations {
 public:
  explicit UpdaterOperations(updater::Updater updater) : updater_(std::move(updater)) {}

  // Null when there is no later release, else the offer
  // { rid, currentVersion, version, date, body, rawJson }.
  Result<Json> check();

  // `args` is { rid } of an offer; the download's progress goes to `events`. Answers null.
  Result<Json> download_and_install(const Json& args, EventSink& events);

  // Set when the system updates this copy: the package manager's name, or empty when none
  // installed it. The page then offers no install.
  std::optional<std::string> managed_by() const { return updater_.location().managed_by; }

 private:
  const updater::Updater updater_;
  updater::OfferStore offers_;
};

// Adds the check and the install to the table, both on workers; `operations` outlives it.
void add_update_commands(shell::CommandTable& table, UpdaterOperations& operations);

}  // namespace daon::gtk
