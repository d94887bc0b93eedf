/*
 * Connects the page's update commands to the updater. A check stores the offer it finds and
 * answers with what the store returns; an install takes that offer out by its rid and passes the
 * download events on as they come. A check therefore has to come first.
 */
#include "platform/gtk/updater_operations.h"

#include <fmt/format.h>

#include <limits>

namespace daon::gtk {

Result<Json> UpdaterOperations::check() {
  auto offer = updater_.check();
  if (!offer) return fail(std::move(offer.error()));
  if (!offer->has_value()) return Json(nullptr);
  return offers_.keep(std::move(**offer));
}

Result<Json> UpdaterOperations::download_and_install(const Json& args, EventSink& events) {
  shell::ArgReader reader(kUpdateInstallCommand, args);
  auto rid = reader.count("rid", 0);
  if (!rid) return fail(rid.error());
  // Checked before the cast to 32 bits: 4294967296 would otherwise wrap to 0 and could name a
  // different offer.
  if (*rid > std::numeric_limits<uint32_t>::max()) {
    return fail(fmt::format("unknown update offer {}", *rid));
  }
  auto offer = offers_.take(static_cast<uint32_t>(*rid));
  if (!offer) return fail(offer.error());
  // The callback holds events by reference, which works because the call blocks until the install
  // ends.
  auto installed =
      updater_.download_and_install(*offer, [&events](const updater::DownloadEvent& event) {
        events.emit(kUpdateDownloadEvent, event.to_json());
      });
  if (!installed) return fail(installed.error());
  return Json(nullptr);
}

void add_update_commands(shell::CommandTable& table, UpdaterOperations& operations) {
  table.add_handler(
      std::string(kUpdateCheckCommand), shell::Runs::worker,
      [&operations](const Json&, shell::CommandContext&) { return operations.check(); });
  table.add_handler(std::string(kUpdateInstallCommand), shell::Runs::worker,
                    [&operations](const Json& args, shell::CommandContext& context) {
                      return operations.download_and_install(args, context.events);
                    });
}

}  // namespace daon::gtk
