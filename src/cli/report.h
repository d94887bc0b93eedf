#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "engine/records.h"

namespace daon::cli {

// The plan of a scan for people: one line per target (path below the folder → final name,
// collisions marked) and a summary line.
void print_plan(std::FILE* out, const std::string& folder,
                const std::vector<engine::ScanTarget>& targets);

// The outcome of a run for people: one line per result and a summary line.
void print_results(std::FILE* out, const std::string& folder,
                   const std::vector<engine::RenameResult>& results, bool dry_run);

// The records as one compact JSON line.
void print_json(std::FILE* out, const Json& value);
void print_json(std::FILE* out, const std::vector<engine::RenameResult>& results);

}  // namespace daon::cli
