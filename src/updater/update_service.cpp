/*
 * Ties checks to installs in JSON terms: a check stores its offer, and the later install call
 * takes it out by number.
 */
#include "updater/update_service.h"

#include <limits>

namespace daon::updater {

Result<Json> UpdateService::check() {
  auto offer = updater_.check();
  if (!offer) return fail(offer.error());
  if (!*offer) return Json(nullptr);
  return offers_.keep(std::move(**offer));
}

Result<Json> UpdateService::download_and_install(const Json& args,
                                                 const std::function<void(Json)>& on_event) {
  const Json* rid = args.is_object() && args.contains("rid") ? &args["rid"] : nullptr;
  // A negative number is stopped before the unsigned read, and 4294967296 is refused instead of
  // being cut to 0.
  bool valid = rid != nullptr && rid->is_number_integer() &&
               (rid->is_number_unsigned() || rid->get<int64_t>() >= 0) &&
               rid->get<uint64_t>() <= std::numeric_limits<uint32_t>::max();
  if (!valid) {
    return fail("download_and_install needs the `rid` of an update offer");
  }
  // The offer leaves the store before the download, so after a failure a new check is needed.
  auto offer = offers_.take(rid->get<uint32_t>());
  if (!offer) return fail(offer.error());
  auto installed = updater_.download_and_install(*offer, [&](const DownloadEvent& event) {
    if (on_event) on_event(event.to_json());
  });
  if (!installed) return fail(installed.error());
  return Json(nullptr);
}

}  // namespace daon::updater
