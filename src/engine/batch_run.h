#pragma once

#include <functional>
#include <vector>

#include "engine/records.h"

namespace daon::engine {

using ResultCallback = std::function<void(const RenameResult&)>;

// Carries out `targets` in plan order: "dry-run" results for a dry run, else one shared
// stability wait for the file targets and then, one by one, the re-check and the rename.
// `after_each` sees every result as soon as its attempt is over.
std::vector<RenameResult> run_targets(const std::vector<ScanTarget>& targets,
                                      const NormalizeOptions& options,
                                      const ResultCallback& after_each = {});

}  // namespace daon::engine
