#pragma once

#include <cstdint>
#include <map>
#include <mutex>

#include "support/expected.h"
#include "support/json.h"
#include "updater/updater.h"

namespace daon::updater {

// Keeps the offers of checks until the page uses them, each under its own `rid`. Safe to use
// from any thread.
class OfferStore {
 public:
  // Gives the offer its rid, keeps it, and answers its JSON form for the page.
  Json keep(UpdateOffer offer);

  // Hands the offer over and forgets it.
  Result<UpdateOffer> take(uint32_t rid);

  size_t size() const;

 private:
  mutable std::mutex mutex_;
  uint32_t next_rid_ = 1;
  std::map<uint32_t, UpdateOffer> offers_;
};

}  // namespace daon::updater
