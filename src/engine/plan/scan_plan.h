#pragma once

#include <cstdint>
#include <deque>
#include <memory_resource>
#include <optional>
#include <string_view>
#include <vector>

#include "engine/plan/planned_name.h"
#include "support/filled_memory.h"
#include "support/json_text.h"

namespace daon::engine {

// The targets of a scan held compactly (each folder path once, names in large shared blocks),
// for answers about large trees.
class CompactScanPlan {
 public:
  CompactScanPlan() = default;
  CompactScanPlan(const CompactScanPlan&) = delete;
  CompactScanPlan& operator=(const CompactScanPlan&) = delete;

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
  static constexpr size_t kFirstBlockSize = size_t{64} * 1024;

  struct Folder {
    std::string_view path;
    std::optional<FolderIdentity> identity;
    bool plain = false;
  };

  std::string_view keep(std::string_view text);
  char* reserve_text(size_t size);

  FilledMemoryResource filled_;
  // Names and records in a few growing blocks, freed with the plan.
  std::pmr::monotonic_buffer_resource memory_{kFirstBlockSize, &filled_};
  std::vector<Folder> folders_;
  std::pmr::deque<Record> records_{&memory_};  // no copying as it grows
};

}  // namespace daon::engine
