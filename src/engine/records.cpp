/*
 * Gives the engine's records their JSON forms, as a Json value or as text written straight out,
 * through shared record helpers.
 */
#include "engine/records.h"

namespace daon::engine {

Json to_json(const ScanTarget& target) { return record_json(target); }

Json to_json(const RenameResult& result) { return record_json(result); }

Json to_json(const std::vector<ScanTarget>& targets) { return record_json(targets); }

// The named parameter is an lvalue here; without the move the copying overload's path would be
// taken.
Json to_json(std::vector<ScanTarget>&& targets) { return record_json(std::move(targets)); }

Json to_json(const std::vector<RenameResult>& results) { return record_json(results); }

Json to_json(std::vector<RenameResult>&& results) { return record_json(std::move(results)); }

void write_json(JsonTextWriter& out, const RenameResult& result) { write_record(out, result); }

void write_json(JsonTextWriter& out, const std::vector<RenameResult>& results) {
  write_records(out, results);
}

}  // namespace daon::engine
