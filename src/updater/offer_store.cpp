/*
 * Files update offers in a map under a counter-made number until they are taken, with one mutex
 * guarding both.
 */
#include "updater/offer_store.h"

#include <fmt/format.h>

namespace daon::updater {

Json OfferStore::keep(UpdateOffer offer) {
  std::lock_guard lock(mutex_);
  offer.rid = next_rid_++;
  // Skips 0 when the counter wraps past 4294967295.
  if (next_rid_ == 0) next_rid_ = 1;
  // The JSON is made first, because the next line moves the offer away.
  Json json = offer.to_json();
  offers_[offer.rid] = std::move(offer);
  return json;
}

Result<UpdateOffer> OfferStore::take(uint32_t rid) {
  std::lock_guard lock(mutex_);
  auto it = offers_.find(rid);
  if (it == offers_.end()) return fail(fmt::format("unknown update offer {}", rid));
  UpdateOffer offer = std::move(it->second);
  offers_.erase(it);
  return offer;
}

size_t OfferStore::size() const {
  std::lock_guard lock(mutex_);
  return offers_.size();
}

}  // namespace daon::updater
