#pragma once

#include <functional>
#include <optional>
#include <string>

#include "support/expected.h"
#include "support/json.h"

namespace daon::gtk {

// The update facility as the page reaches it. Both operations answer once through `done`, from
// any thread; download events go to `on_event` (also from any thread) before `done`.
class UpdateOperations {
 public:
  virtual ~UpdateOperations() = default;

  // Answers null when there is no later release, else the offer
  // { rid, currentVersion, version, date, body, rawJson }.
  virtual void check(std::function<void(Result<Json>)> done) = 0;

  // `args` is { rid } of an offer; events are { event: "Started"|"Progress"|"Finished", data }.
  virtual void download_and_install(const Json& args, std::function<void(Json event)> on_event,
                                    std::function<void(Result<Json>)> done) = 0;

  // Set when the system updates this copy: the package manager's name, or empty when none
  // installed it. The page then offers no install.
  virtual std::optional<std::string> managed_by() const = 0;
};

}  // namespace daon::gtk
