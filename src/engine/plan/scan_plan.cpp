/*
 * Holds the renames found by a walk in compact form, then replays them to a visitor or writes them
 * as a JSON array. Adding a rename copies its texts into the plan's own memory, with the folder
 * path kept apart and referred to by index. A record's names lie back to back and are found by
 * their sizes alone, so adding, replaying and writing must agree on that layout. Whether a text
 * can go into JSON unescaped is settled on adding, and the writer relies on that flag.
 */
#include "engine/plan/scan_plan.h"

#include <algorithm>
#include <cstring>

#include "support/path_text.h"
#include "support/record.h"

namespace daon::engine {

namespace {

// A text of the plan, and whether JSON takes it as it is between quotes (checked once, when the
// target is added).
struct CheckedText {
  std::string_view text;
  bool plain = false;
};

void write_json_member(JsonTextWriter& out, const CheckedText& value, TextForm form) {
  if (value.plain) {
    out.plain_string(value.text);
  } else {
    write_text_field(out, value.text, form);
  }
}

// An entry's path, its folder's path joined with its name without building the joined text
// when both are plain.
struct JoinedPath {
  CheckedText folder;
  CheckedText name;
};

void write_json_member(JsonTextWriter& out, const JoinedPath& value, TextForm form) {
  const std::string_view folder = value.folder.text;
  const std::string_view name = value.name.text;
  // One part that is not plain sends the whole path through the general writer, joined first, so
  // that the requested form applies to the path as one text.
  if (!value.folder.plain || !value.name.plain) {
    write_text_field(out, join_path(folder, name), form);
    return;
  }
  // Plain texts joined by "/" stay plain.
  const JoinedPathParts parts = join_path_parts(folder, name);
  // With base "/a", the slash set and name "b", the pieces come out as one quoted string, "/a/b".
  out.raw('"');
  out.raw(parts.base);
  if (parts.slash) out.raw('/');
  out.raw(parts.name);
  out.raw('"');
}

// A target as the plan holds it, written by the scan target's own field list.
struct TargetView {
  EntryKind kind = EntryKind::file;
  JoinedPath path;
  CheckedText parent_path;
  CheckedText original_name;
  CheckedText normalized_name;
  CheckedText final_name;
  bool collision = false;
};

template <RecordRef<TargetView> Self, class Visit>
void visit_fields(Self& target, Visit&& visit) {
  visit_scan_target_fields(target, visit);
}

}  // namespace

// Alignment 1 is enough because only characters are stored. The bytes come back unset and without
// room for a terminator, so the caller fills them and keeps the size.
char* CompactScanPlan::reserve_text(size_t size) {
  return static_cast<char*>(memory_.allocate(size, 1));
}

std::string_view CompactScanPlan::keep(std::string_view text) {
  char* start = reserve_text(text.size());
  // An empty view may have a null data pointer, which memcpy must not be given even for zero
  // bytes.
  if (!text.empty()) std::memcpy(start, text.data(), text.size());
  return {start, text.size()};
}

// A folder can be stored more than once: names in /a, then the contents of /a/b, then the rename
// of b itself give the folders /a, /a/b, /a. The identity is compared too, so one path that stood
// for two different folders gets two entries.
void CompactScanPlan::add(const PlannedName& planned) {
  // Targets come folder by folder, so the last folder is the only one to compare with.
  if (folders_.empty() || folders_.back().path != planned.parent_path ||
      folders_.back().identity != planned.parent_identity) {
    folders_.push_back(Folder{keep(planned.parent_path), planned.parent_identity,
                              needs_no_escaping(planned.parent_path)});
  }
  Record record;
  record.folder = static_cast<uint32_t>(folders_.size() - 1);
  record.is_folder = planned.is_folder;
  record.collision = planned.collision;
  record.separate_final = planned.final_name != planned.normalized_name;
  record.original_size = static_cast<uint32_t>(planned.original_name.size());
  record.normalized_size = static_cast<uint32_t>(planned.normalized_name.size());
  record.final_size = static_cast<uint32_t>(planned.final_name.size());
  // The names are valid UTF-8 by the contract of PlannedName, which the folder path need not be,
  // hence a different check from the one above.
  record.original_plain = utf8_needs_no_escaping(planned.original_name);
  record.normalized_plain = utf8_needs_no_escaping(planned.normalized_name);
  record.final_plain =
      record.separate_final ? utf8_needs_no_escaping(planned.final_name) : record.normalized_plain;
  // A final name equal to the normalized one takes no space of its own. Names of 7 and 6 bytes
  // need 13 bytes when the final name is the same, and 21 when it is a different one of 8 bytes.
  const size_t size = planned.original_name.size() + planned.normalized_name.size() +
                      (record.separate_final ? planned.final_name.size() : 0);
  char* names = reserve_text(size);
  record.names = names;
  std::memcpy(names, planned.original_name.data(), planned.original_name.size());
  names += planned.original_name.size();
  std::memcpy(names, planned.normalized_name.data(), planned.normalized_name.size());
  names += planned.normalized_name.size();
  if (record.separate_final) {
    std::memcpy(names, planned.final_name.data(), planned.final_name.size());
  }
  records_.push_back(record);
}

void CompactScanPlan::for_each(const PlanVisitor& visit) const {
  for (const Record& record : records_) {
    // The views point into the plan's memory. With sizes 7 and 6, the normalized name starts at
    // byte 7 and a separate final name at byte 13.
    const std::string_view original(record.names, record.original_size);
    const std::string_view normalized(record.names + record.original_size, record.normalized_size);
    visit(PlannedName{
        .is_folder = record.is_folder,
        .parent_path = folders_[record.folder].path,
        .original_name = original,
        .normalized_name = normalized,
        .final_name =
            record.separate_final
                ? std::string_view(normalized.data() + normalized.size(), record.final_size)
                : normalized,
        .collision = record.collision,
        .parent_identity = folders_[record.folder].identity,
    });
  }
}

void CompactScanPlan::write_json(JsonTextWriter& out) const {
  out.raw('[');
  bool first = true;
  for (const Record& record : records_) {
    const Folder& folder = folders_[record.folder];
    const CheckedText folder_path{folder.path, folder.plain};
    const CheckedText original{{record.names, record.original_size}, record.original_plain};
    const CheckedText normalized{
        {original.text.data() + original.text.size(), record.normalized_size},
        record.normalized_plain};
    const CheckedText final_name{
        record.separate_final
            ? std::string_view(normalized.text.data() + normalized.text.size(), record.final_size)
            : normalized.text,
        record.final_plain};
    // The comma goes before each element but the first, so an empty plan gives "[]".
    if (!first) out.raw(',');
    first = false;
    // The folder's identity stays out of the JSON, as TargetView has no member to carry it.
    write_record(out, TargetView{
                          .kind = record.is_folder ? EntryKind::directory : EntryKind::file,
                          .path = {folder_path, original},
                          .parent_path = folder_path,
                          .original_name = original,
                          .normalized_name = normalized,
                          .final_name = final_name,
                          .collision = record.collision,
                      });
  }
  out.raw(']');
}

}  // namespace daon::engine
