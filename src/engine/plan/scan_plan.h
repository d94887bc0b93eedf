#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "engine/plan/planned_name.h"
#include "support/json_text.h"

namespace daon::engine {

// The targets of a scan held compactly (each folder path once, names in large shared blocks),
// for answers about large trees.
class CompactScanPlan {
 public:
  void add(const PlannedName& planned);
  size_t size() const { return records_.size(); }

  // Hands every target to `visit`, in the order they were added.
  void for_each(const PlanVisitor& visit) const;

  // The JSON array of the targets: the very text that dumping to_json of their ScanTargets gives.
  void write_json(JsonTextWriter& out) const;

 private:
  // One target in 32 bytes: its names lie one after another in a block (the final name only
  // when it differs from the normalized one).
  struct Record {
    const char* names = nullptr;
    uint32_t folder = 0;
    uint32_t original_size = 0;
    uint32_t normalized_size = 0;
    uint32_t final_size = 0;
    bool is_folder = false;
    bool collision = false;
    bool separate_final = false;
    // Whether JSON takes each name as it is between quotes.
    bool original_plain = false;
    bool normalized_plain = false;
    bool final_plain = false;
  };
  struct Folder {
    std::string_view path;
    std::optional<FolderIdentity> identity;
    bool plain = false;
  };

  std::string_view keep(std::string_view text);
  char* reserve_text(size_t size);

  std::vector<std::unique_ptr<char[]>> blocks_;
  size_t block_used_ = 0;
  size_t block_size_ = 0;
  std::vector<Folder> folders_;
  std::deque<Record> records_;  // no copying as it grows
};

}  // namespace daon::engine
