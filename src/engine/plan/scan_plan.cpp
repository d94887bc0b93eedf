#include "engine/plan/scan_plan.h"

#include <algorithm>
#include <cstring>

#include "support/path_text.h"

namespace daon::engine {

namespace {

constexpr size_t kBlockSize = size_t{256} * 1024;

// Text that JSON takes as it is between quotes.
bool is_plain_json_text(std::string_view text) {
  for (unsigned char c : text) {
    if (c < 0x20 || c == '"' || c == '\\') return false;
  }
  return is_valid_utf8(text);
}

// A path as the record's JSON form shows it: bytes that are not UTF-8 in display form.
void write_path(JsonTextWriter& out, std::string_view path, bool valid_utf8) {
  if (valid_utf8) {
    out.string(path);
  } else {
    out.string(display_path(path));
  }
}

void write_text(JsonTextWriter& out, std::string_view text, bool plain) {
  if (plain) {
    out.raw('"');
    out.raw(text);
    out.raw('"');
  } else {
    out.string(text);
  }
}

}  // namespace

char* CompactScanPlan::reserve_text(size_t size) {
  if (block_used_ + size > block_size_) {
    block_size_ = std::max(kBlockSize, size);
    blocks_.push_back(std::make_unique_for_overwrite<char[]>(block_size_));
    block_used_ = 0;
  }
  char* start = blocks_.back().get() + block_used_;
  block_used_ += size;
  return start;
}

std::string_view CompactScanPlan::keep(std::string_view text) {
  char* start = reserve_text(text.size());
  if (!text.empty()) std::memcpy(start, text.data(), text.size());
  return {start, text.size()};
}

void CompactScanPlan::add(const PlannedName& planned) {
  // Targets come folder by folder, so the last folder is the only one to compare with.
  if (folders_.empty() || folders_.back().path != planned.parent_path ||
      folders_.back().identity != planned.parent_identity) {
    folders_.push_back(Folder{keep(planned.parent_path), planned.parent_identity,
                              is_valid_utf8(planned.parent_path),
                              is_plain_json_text(planned.parent_path)});
  }
  Record record;
  record.folder = static_cast<uint32_t>(folders_.size() - 1);
  record.is_folder = planned.is_folder;
  record.collision = planned.collision;
  record.separate_final = planned.final_name != planned.normalized_name;
  record.original_size = static_cast<uint32_t>(planned.original_name.size());
  record.normalized_size = static_cast<uint32_t>(planned.normalized_name.size());
  record.final_size = static_cast<uint32_t>(planned.final_name.size());
  record.original_plain = is_plain_json_text(planned.original_name);
  record.normalized_plain = is_plain_json_text(planned.normalized_name);
  record.final_plain =
      record.separate_final ? is_plain_json_text(planned.final_name) : record.normalized_plain;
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
    const std::string_view original(record.names, record.original_size);
    const std::string_view normalized(record.names + record.original_size, record.normalized_size);
    const std::string_view final_name =
        record.separate_final
            ? std::string_view(record.names + record.original_size + record.normalized_size,
                               record.final_size)
            : normalized;
    if (!first) out.raw(',');
    first = false;
    out.raw(record.is_folder ? R"({"kind":"directory","path":)" : R"({"kind":"file","path":)");
    const std::string path = join_path(folder.path, original);
    // Plain texts joined by "/" stay plain.
    if (folder.plain && record.original_plain) {
      write_text(out, path, true);
    } else {
      write_path(out, path, is_valid_utf8(path));
    }
    out.raw(R"(,"parentPath":)");
    if (folder.plain) {
      write_text(out, folder.path, true);
    } else {
      write_path(out, folder.path, folder.valid_utf8);
    }
    out.raw(R"(,"originalName":)");
    write_text(out, original, record.original_plain);
    out.raw(R"(,"normalizedName":)");
    write_text(out, normalized, record.normalized_plain);
    out.raw(R"(,"finalName":)");
    write_text(out, final_name, record.final_plain);
    out.raw(record.collision ? R"(,"collision":true})" : R"(,"collision":false})");
  }
  out.raw(']');
}

}  // namespace daon::engine
