#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/json.h"
#include "support/json_text.h"
#include "support/record.h"

namespace daon::engine {

// A folder as the scan listed it: its device and file number.
struct FolderIdentity {
  uint64_t device = 0;
  uint64_t inode = 0;

  bool operator==(const FolderIdentity&) const = default;
};

// What an entry is, as its records name it.
enum class EntryKind { file, directory };
constexpr std::array<std::string_view, 2> enum_texts(EntryKind) { return {"file", "directory"}; }

// How a rename attempt ended: renamed to its normalized name, renamed to a numbered name because
// the normalized one was taken, not renamed, or only planned.
enum class RenameStatus { success, collision, failed, dry_run };
constexpr std::array<std::string_view, 4> enum_texts(RenameStatus) {
  return {"success", "collision", "failed", "dry-run"};
}

// One planned rename.
struct ScanTarget {
  EntryKind kind = EntryKind::file;
  std::string path;
  std::string parent_path;
  std::string original_name;
  std::string normalized_name;
  std::string final_name;
  bool collision = false;
  // The folder the scan listed, when a scan made the target: its entries are reached only
  // through that very folder. Not part of the JSON form.
  std::optional<FolderIdentity> parent_identity = std::nullopt;
};

// The fields of a scan target, shared with faster storages' views of one, whose members carry
// the same names.
template <class Self, class Visit>
void visit_scan_target_fields(Self& target, Visit&& visit) {
  visit("kind", target.kind);
  visit({"path", TextForm::path}, target.path);
  visit({"parentPath", TextForm::path}, target.parent_path);
  visit("originalName", target.original_name);
  visit("normalizedName", target.normalized_name);
  visit("finalName", target.final_name);
  visit("collision", target.collision);
}

template <RecordRef<ScanTarget> Self, class Visit>
void visit_fields(Self& target, Visit&& visit) {
  visit_scan_target_fields(target, visit);
}

// The outcome of one rename attempt. The engine's results carry the enumerations; a record read
// back from elsewhere (a log another version wrote) may keep its status and kind as free texts.
template <class Status, class Kind>
struct BasicRenameResult {
  static constexpr std::string_view kRecordName = "RenameResult";

  Status status{};
  Kind kind{};
  std::string original_path;
  std::optional<std::string> final_path;
  std::string original_name;
  std::string final_name;
  bool collision = false;
  std::optional<std::string> reason;

  bool operator==(const BasicRenameResult&) const = default;
};

using RenameResult = BasicRenameResult<RenameStatus, EntryKind>;

template <RecordOf<BasicRenameResult> Self, class Visit>
void visit_fields(Self& result, Visit&& visit) {
  visit("status", result.status);
  visit("kind", result.kind);
  visit({"originalPath", TextForm::path}, result.original_path);
  visit({"finalPath", TextForm::path}, result.final_path);
  visit("originalName", result.original_name);
  visit("finalName", result.final_name);
  visit("collision", result.collision);
  visit({"reason", TextForm::path}, result.reason);
}

struct NormalizeOptions {
  uint64_t stabilization_wait_ms = 3000;
  bool recursive = true;
  bool dry_run = false;
};

// JSON forms: every key present, in the record's order, absent texts as null. Paths that are not
// valid UTF-8 are written in display form.
Json to_json(const ScanTarget& target);
Json to_json(const RenameResult& result);
Json to_json(const std::vector<ScanTarget>& targets);
// The same, taking over the targets' texts instead of copying them (large scans).
Json to_json(std::vector<ScanTarget>&& targets);
Json to_json(const std::vector<RenameResult>& results);
Json to_json(std::vector<RenameResult>&& results);

// The JSON forms written straight out: the text that dumping to_json gives.
void write_json(JsonTextWriter& out, const RenameResult& result);
void write_json(JsonTextWriter& out, const std::vector<RenameResult>& results);

}  // namespace daon::engine
