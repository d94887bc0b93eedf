#pragma once

#include <memory>

#include "platform/gtk/update_operations.h"
#include "shell/task_pool.h"
#include "updater/offer_store.h"
#include "updater/updater.h"

namespace daon::gtk {

// The update facility of the page, served by the updater on the shell's worker threads: a check
// keeps its offer under a rid; downloading and installing takes the offer back by that rid.
class UpdaterOperations final : public UpdateOperations {
 public:
  UpdaterOperations(updater::Updater updater, shell::TaskPool& pool)
      : updater_(std::move(updater)), pool_(pool) {}

  void check(std::function<void(Result<Json>)> done) override;
  void download_and_install(const Json& args, std::function<void(Json event)> on_event,
                            std::function<void(Result<Json>)> done) override;
  std::optional<std::string> managed_by() const override { return updater_.location().managed_by; }

 private:
  const updater::Updater updater_;
  updater::OfferStore offers_;
  shell::TaskPool& pool_;
};

}  // namespace daon::gtk
