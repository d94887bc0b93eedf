#include "platform/gtk/updater_operations.h"

#include <fmt/format.h>

#include <limits>

#include "shell/command_table.h"

namespace daon::gtk {

void UpdaterOperations::check(std::function<void(Result<Json>)> done) {
  pool_.submit([this, done = std::move(done)] {
    auto offer = updater_.check();
    if (!offer) return done(fail(offer.error()));
    if (!offer->has_value()) return done(Json(nullptr));
    done(offers_.keep(std::move(**offer)));
  });
}

void UpdaterOperations::download_and_install(const Json& args,
                                             std::function<void(Json event)> on_event,
                                             std::function<void(Result<Json>)> done) {
  shell::ArgReader reader("plugin:updater|download_and_install", args);
  auto rid = reader.count("rid", 0);
  if (!rid) return done(fail(rid.error()));
  if (*rid > std::numeric_limits<uint32_t>::max()) {
    return done(fail(fmt::format("unknown update offer {}", *rid)));
  }
  auto offer = offers_.take(static_cast<uint32_t>(*rid));
  if (!offer) return done(fail(offer.error()));

  pool_.submit(
      [this, offer = std::move(*offer), on_event = std::move(on_event), done = std::move(done)] {
        auto installed = updater_.download_and_install(
            offer, [&on_event](const updater::DownloadEvent& event) { on_event(event.to_json()); });
        if (!installed) return done(fail(installed.error()));
        done(Json(nullptr));
      });
}

}  // namespace daon::gtk
