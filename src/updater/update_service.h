#pragma once

#include <functional>

#include "support/expected.h"
#include "support/json.h"
#include "updater/offer_store.h"
#include "updater/updater.h"

namespace daon::updater {

// The two operations the page reaches, in JSON terms: the updater plus the offers it made.
// Both block (network, disk): run them on a worker thread. Safe to share between threads.
class UpdateService {
 public:
  explicit UpdateService(Updater updater) : updater_(std::move(updater)) {}

  // The offer's JSON ({"rid", "currentVersion", "version", "date", "body", "rawJson"}), kept
  // for a later download, or null when the installed version is current.
  Result<Json> check();

  // `args` is {"rid": n} of an offer from `check`; every download event goes to `on_event` as
  // its JSON form, on the calling thread. Answers null once the new bundle is in place.
  Result<Json> download_and_install(const Json& args, const std::function<void(Json)>& on_event);

  const Updater& updater() const { return updater_; }

 private:
  Updater updater_;
  OfferStore offers_;
};

}  // namespace daon::updater
